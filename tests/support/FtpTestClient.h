#pragma once
// The tests' FTP client set-up: the client as the transfer window sets it up, pointed at a
// test server, with limits so that a fault shows as a failure and not as a hanging test.

#include <optional>
#include <string>

#include "FtpTestServer.h"
#include "ftp/FtpClient.h"

// Host, port, user and password of the server, binary transfers, passive or active data
// connections and a 10 s read limit. With tlsPin: FTP over TLS required, that pin (empty: the
// system's chain validation) and a 10 s limit on each data receive and send as well.
void ConfigureClient(FtpClient& c, const FtpTestServer& s, bool passive = true,
                     const std::optional<std::string>& tlsPin = std::nullopt);
