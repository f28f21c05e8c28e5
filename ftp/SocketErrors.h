#pragma once
// The failures of the socket layer (ftp/FtpSocket.h), which knows nothing of FTP: a socket call
// that failed, and a wait that ran out. Each carries the text the user reads. Needs no
// platform, so that the callers of the FTP client catch them without the Winsock headers.

#include "util/Errors.h"

// A socket call failed: "Socket Error # <code>", CR LF, the platform's text.
class ESocketError : public Error {
public:
    explicit ESocketError(int code);
    int ErrorCode() const noexcept { return code_; }

private:
    int code_;
};

// A wait ran out: a deadline of the socket layer, or a socket's own time-out ("Read timed
// out.", "Write timed out.", "Accept timed out.").
class ESocketTimeout : public Error {
    using Error::Error;
};
