#pragma once
// The one set-up of the update server's FTP client that both FTP windows (the transfer
// window and the folder list window) give their own client: the deployment's port, FTP over
// TLS and pinned key, binary transfers, the platform's connect limit and the time-outs; the
// one unscrambling of the credentials they are handed; and the deployment's own credentials,
// which stay on this floor: the windows above ask for the deployed server by name.

#include <string>

#include "ftp/FtpClient.h"

// The time-outs of the deployed client: a server that stops answering on the control
// connection (a whole reply) or on the data connection (each receive or send) ends the
// operation after a minute.
inline constexpr int kDeployedReadTimeoutMs = 60000;
inline constexpr int kDeployedDataTimeoutMs = 60000;

void SetUpDeployedClient(FtpClient& client);

// The plain server address, user name and password of scrambled texts in the text-key mode
// (with marks): the deployment's key A for the address and the user name, key B for the
// password.
struct FtpCredentials {
    std::wstring Host;
    std::wstring User;
    std::wstring Password;
};
FtpCredentials UnscrambleCredentials(const std::wstring& host, const std::wstring& user,
                                     const std::wstring& password);
// The deployment's own server address, user name and password, unscrambled from the values
// built into the program.
FtpCredentials DeployedCredentials();
