#pragma once
// The control connection's line protocol, which knows no FTP verb: a command line out with
// CR LF, one whole reply in by the multi-line rule (within one time limit and a size limit),
// the accepted codes of a reply and the 421 rule, over the plain socket or, once it is up,
// its TLS stream. Any failure leaves the connection closed: its reply stream is out of step
// and nothing more can be read from it. Included by the ftp/ units only: it brings the
// Winsock headers with it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "ftp/FtpProtocol.h"
#include "ftp/FtpSocket.h"
#include "ftp/FtpTls.h"

class FtpControlConnection {
public:
    // serverName: the server as the user named it, for the texts of failures.
    FtpControlConnection(net::Socket socket, std::wstring serverName);

    // Whether the connection is still open (no failure closed it).
    bool IsOpen() const { return sock.open(); }
    // Closes at once: no QUIT, no closing alert.
    void Close();

    // Sends one line (CR LF added) in the control encoding within timeoutMs (0: no limit).
    void SendLine(const std::wstring& line, FtpControlEncoding encoding, int timeoutMs);
    // Reads one whole reply within timeoutMs (0: no limit) and maxSize bytes (all its lines).
    FtpReply ReadReply(FtpControlEncoding encoding, int timeoutMs, std::size_t maxSize);
    // The reply, when its code is among the accepted ones (an empty list accepts every
    // reply); otherwise EFtpReplyError with its text. A 421 (the server is closing) also
    // closes the connection: no QUIT follows, and what the server sent besides is dropped.
    FtpReply Check(FtpReply reply, std::initializer_list<int> accepted);

    // Bytes in and out, through TLS once it is up; each call within the deadline.
    int Receive(char* buffer, int len, const net::Deadline& deadline);
    void Send(const std::string& bytes, const net::Deadline& deadline);

    net::Socket sock;
    std::string input; // received bytes not yet part of a reply
    FtpReplyAssembler assembler;
    std::uint32_t peer = 0;  // the server's address
    std::uint32_t local = 0; // our end's address
    // With TLS: the credentials its data connections share, the control connection's stream,
    // and what the server's certificate must satisfy.
    std::shared_ptr<net::TlsCredentials> credentials;
    std::unique_ptr<net::TlsStream> tls;
    net::TlsPeerCheck check;
    bool protectData = false; // PROT P accepted

private:
    // Closes, and raises the failure of the TLS stream as the session's own.
    [[noreturn]] void FailTls(const net::ETlsFailure& e);

    std::wstring serverName_;
};

// A reason to stand inside a sentence: a socket error's two lines ("Socket Error # N", its
// text) read as one, without the closing period.
std::wstring FtpReasonText(std::wstring text);
