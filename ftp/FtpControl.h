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

#include "ftp/FtpErrors.h"
#include "ftp/FtpProtocol.h"
#include "ftp/FtpSocket.h"
#include "ftp/FtpTls.h"

class FtpControlConnection {
public:
    // peer: the server's address; serverName: the server as the user named it, for the texts
    // of failures; check: what the server's certificate must satisfy once TLS starts.
    FtpControlConnection(net::Socket socket, std::uint32_t peer, std::wstring serverName,
                         net::TlsPeerCheck check);

    // Whether the connection is still open (no failure closed it).
    bool IsOpen() const { return sock_.Valid(); }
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

    // Whether bytes arrived after the last whole reply (none were asked for).
    bool HasUnreadInput() const { return !input_.empty(); }
    // Whether the server closes the connection (in order, aborted or reset) within ms, with
    // no data before that.
    bool PeerClosed(int ms) const { return net::PeerClosed(sock_, ms); }

    // Runs TLS on the connection from now on: new credentials, the handshake bounded as a
    // whole by timeoutMs, and the check of the server's certificate. Fails with
    // net::ETlsFailure, ESocketTimeout or ESocketError, TLS not started; the caller closes.
    void StartTls(int timeoutMs);
    // Sends TLS's closing alert (close_notify) within the deadline; nothing without TLS.
    void SendClosingAlert(const net::Deadline& deadline);
    // From now on every data connection is protected (the server accepted PROT P).
    void ProtectDataConnections() { protectData_ = true; }
    bool ProtectsDataConnections() const { return protectData_; }
    // What a data connection's TLS shares with this one: the credentials (so that Schannel
    // can resume this connection's session) and the check of the certificate.
    const std::shared_ptr<net::TlsCredentials>& Credentials() const { return credentials_; }
    const net::TlsPeerCheck& PeerCheck() const { return check_; }

    std::uint32_t Peer() const { return peer_; }
    std::uint32_t Local() const { return local_; }

private:
    // Bytes in and out, through TLS once it is up; each call within the deadline.
    int Receive(char* buffer, int len, const net::Deadline& deadline);
    void Send(const std::string& bytes, const net::Deadline& deadline);
    // Closes, and raises the failure of the TLS stream as the session's own.
    [[noreturn]] void FailTls(const net::ETlsFailure& e);

    net::Socket sock_;
    std::string input_; // received bytes not yet part of a reply
    FtpReplyAssembler assembler_;
    std::uint32_t peer_ = 0;  // the server's address
    std::uint32_t local_ = 0; // our end's address
    std::wstring serverName_;
    net::TlsPeerCheck check_;
    std::shared_ptr<net::TlsCredentials> credentials_;
    std::unique_ptr<net::TlsStream> tls_;
    bool protectData_ = false; // PROT P accepted
};

// A reason to stand inside a sentence: a socket error's two lines ("Socket Error # N", its
// text) read as one, without the closing period.
std::wstring FtpReasonText(std::wstring text);
