#pragma once
// The one set-up of the update server's FTP client that both FTP windows (the transfer
// window and the folder list window) give their own client: the deployment's port, FTP over
// TLS and pinned key, binary transfers and the platform's connect limit.

#include "ftp/FtpClient.h"

void SetUpDeployedClient(FtpClient& client);
