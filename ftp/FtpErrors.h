#pragma once
// The failures of the FTP client. Each carries the text the user reads. Needs no platform.
// The socket layer's own failures (ESocketError, a time-out) come with it: the client passes
// them on as they are.

#include <cstdint>
#include <string>

#include "ftp/FtpProtocol.h"
#include "ftp/SocketErrors.h"
#include "util/Errors.h"

// A reply outside the command's accepted codes; the message is the server's reply text.
class EFtpReplyError : public Error {
public:
    explicit EFtpReplyError(const FtpReply& reply)
        : Error(reply.FormattedText()), code_(reply.Code) {}
    int Code() const noexcept { return code_; }

private:
    int code_;
};

// A wait of ReadTimeout, TransferTimeout or ListenTimeout ran out: the socket layer's wait,
// under the session's name.
using EFtpTimeout = ESocketTimeout;

// A fetch or a listing that carried more bytes than it may: more than the size the caller
// gave Get (the size the server announced), or more than MaxListingSize. The transfer was
// stopped as soon as the excess arrived.
class EFtpTooLarge : public Error {
public:
    EFtpTooLarge(const std::wstring& message, std::int64_t limit, std::int64_t received)
        : Error(message), limit_(limit), received_(received) {}
    std::int64_t Limit() const noexcept { return limit_; }
    // The bytes received when the transfer was stopped: Limit() + 1.
    std::int64_t Received() const noexcept { return received_; }

private:
    std::int64_t limit_, received_;
};

// The server closed the control or data connection where the client needed more.
class EFtpConnectionClosed : public Error {
    using Error::Error;
};

// The local file of a fetch is taken: something has its name (a file, a folder, a link, also
// one that leads nowhere). Nothing was sent and nothing was written.
class EFtpDestinationExists : public Error {
public:
    EFtpDestinationExists() : Error(L"Destination file already exists.") {}
};

// A command argument that cannot be sent (it contains CR or LF).
class EFtpArgumentError : public Error {
    using Error::Error;
};

// FTP over TLS could not be set up or kept: the server offers no TLS, its certificate is not
// the pinned one or not trusted for the host, the handshake failed, or a data connection
// could not be protected. The client has closed the connection.
class EFtpTlsError : public Error {
    using Error::Error;
};
