/*
 * Moves one transfer's bytes over a data socket, either directly or through a TLS stream once
 * Protect succeeds. Raw wraps RawRecv and RawSend as the stream's transport, so TLS records are
 * bound by the same per-call socket time-out that Limit sets. Fail reports a socket error as a
 * time-out only when such a limit exists. EndSending and EndReceiving send the closing alert
 * before Close.
 */
#include "ftp/FtpDataConnection.h"

#include <algorithm>
#include <utility>

class FtpDataConnection::Raw : public net::Transport {
public:
    explicit Raw(FtpDataConnection& d) : d_(d) {}
    int Recv(char* buffer, int len) override { return d_.RawRecv(buffer, len); }
    void Send(const char* data, std::size_t size) override { d_.RawSend(data, size); }

private:
    FtpDataConnection& d_;
};

FtpDataConnection::FtpDataConnection() = default;
FtpDataConnection::FtpDataConnection(net::Socket s) : sock_(std::move(s)) {}
FtpDataConnection::FtpDataConnection(FtpDataConnection&& o) noexcept = default;
FtpDataConnection& FtpDataConnection::operator=(FtpDataConnection&& o) noexcept = default;
FtpDataConnection::~FtpDataConnection() = default;

void FtpDataConnection::Limit(int ms) {
    // With ms <= 0, limited_ stays false, so a later WSAETIMEDOUT is reported as a plain
    // ESocketError.
    if (ms <= 0) return;
    net::LimitEachCall(sock_, ms);
    limited_ = true;
}

void FtpDataConnection::Protect(std::shared_ptr<net::TlsCredentials> credentials,
                                const net::TlsPeerCheck& check, int handshakeMs) {
    auto tls = std::make_unique<net::TlsStream>(std::move(credentials), check.Host);
    if (handshakeMs > 0) {
        // One limit for the whole handshake: a server that trickles it byte by byte is held
        // to it, not to the time-out of each receive.
        const net::Deadline deadline(handshakeMs);
        net::DeadlineTransport transport(sock_, deadline);
        tls->Handshake(transport);
    } else {
        Raw raw(*this);
        tls->Handshake(raw);
    }
    tls->CheckPeer(check);
    // Stored only after the handshake and the check pass, so a failed Protect leaves the
    // connection plain.
    tls_ = std::move(tls);
}

int FtpDataConnection::RawRecv(char* buffer, int len) {
    const int n = recv(sock_.Get(), buffer, len, 0);
    // A 0 from recv (the peer closed) passes through as the result; only SOCKET_ERROR fails.
    if (n == SOCKET_ERROR) Fail(L"Read timed out.");
    return n;
}

void FtpDataConnection::RawSend(const char* data, std::size_t size) {
    while (size > 0) {
        // send may take fewer bytes than offered, so the loop advances by n until all are sent.
        // Each call offers at most net::kChunk bytes.
        const int n =
            send(sock_.Get(), data, static_cast<int>(std::min<std::size_t>(size, net::kChunk)), 0);
        if (n == SOCKET_ERROR) Fail(L"Write timed out.");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

int FtpDataConnection::Recv(char* buffer, int len) {
    if (!tls_) return RawRecv(buffer, len);
    Raw raw(*this);
    return tls_->Recv(raw, buffer, len);
}

void FtpDataConnection::Send(const char* data, std::size_t size) {
    if (!tls_) return RawSend(data, size);
    Raw raw(*this);
    tls_->Send(raw, data, size);
}

void FtpDataConnection::EndSending() {
    if (tls_) {
        Raw raw(*this);
        // Unlike in EndReceiving, a failure to send the alert here propagates to the caller.
        tls_->Shutdown(raw);
    }
    shutdown(sock_.Get(), SD_SEND);
    Close();
}

void FtpDataConnection::EndReceiving() {
    if (tls_) {
        try {
            Raw raw(*this);
            tls_->Shutdown(raw);
        } catch (const std::exception&) {
            // The server has closed already: nothing waits for the alert.
        }
    }
    Close();
}

void FtpDataConnection::Close() {
    tls_.reset();
    sock_.Close();
}

void FtpDataConnection::Fail(const wchar_t* timedOut) const {
    // Read first, before any other call can replace the thread's last socket error.
    const int e = WSAGetLastError();
    if (limited_ && e == WSAETIMEDOUT) throw ESocketTimeout(timedOut);
    throw ESocketError(e);
}
