#include "ftp/FtpDeployment.h"

#include "deploy/Deployment.h"

void SetUpDeployedClient(FtpClient& client) {
    client.Port = deploy::kFtpPort;
    client.TransferType = ftBinary;
    client.ConnectTimeout = 0;
    client.UseTLS = deploy::kFtpTlsRequired ? FtpTls::Required : FtpTls::Off;
    client.TlsPin = deploy::kFtpTlsPin;
}
