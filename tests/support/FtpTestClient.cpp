/*
 * Copies the test server's address and login into the client, with binary transfers and a 10 s
 * read limit. A pin also makes TLS required.
 */
#include "FtpTestClient.h"

void ConfigureClient(FtpClient& c, const FtpTestServer& s, bool passive,
                     const std::optional<std::string>& tlsPin) {
    c.Host = s.Host();
    c.Port = s.Port();
    c.Username = s.User();
    c.Password = s.Password();
    c.Passive = passive;
    c.TransferType = ftBinary;
    c.ReadTimeout = 10000;
    if (tlsPin) {
        c.TransferTimeout = 10000;
        c.UseTLS = FtpTls::Required;
        c.TlsPin = *tlsPin;
    }
}
