/*
 * Gives an FtpClient the deployment's fixed settings. It also turns scrambled host, user and
 * password texts into plain ones, using key A for the host and user and key B for the password.
 * DeployedCredentials feeds the values built into the program through that same path.
 */
#include "ftp/FtpDeployment.h"

#include "deploy/Deployment.h"
#include "util/ShortText.h"
#include "util/Unscramble.h"

void SetUpDeployedClient(FtpClient& client) {
    client.Port = deploy::kFtpPort;
    client.TransferType = ftBinary;
    // 0 sets no limit of the client's own, so the platform's connect limit applies.
    client.ConnectTimeout = 0;
    client.ReadTimeout = kDeployedReadTimeoutMs;
    client.TransferTimeout = kDeployedDataTimeoutMs;
    client.UseTLS = deploy::kFtpTlsRequired ? FtpTls::Required : FtpTls::Off;
    client.TlsPin = deploy::kFtpTlsPin;
}

FtpCredentials UnscrambleCredentials(const std::wstring& host, const std::wstring& user,
                                     const std::wstring& password) {
    const ShortString keyA = ToShort(deploy::KeyA());
    const ShortString keyB = ToShort(deploy::KeyB());
    return FtpCredentials{FromShort(UnscrambleText(ToShort(host), keyA, true)),
                          FromShort(UnscrambleText(ToShort(user), keyA, true)),
                          FromShort(UnscrambleText(ToShort(password), keyB, true))};
}

FtpCredentials DeployedCredentials() {
    return UnscrambleCredentials(deploy::ScrambledHost(), deploy::ScrambledUser(),
                                 deploy::ScrambledPassword());
}
