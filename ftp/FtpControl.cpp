/*
 * Carries the FTP control connection's lines. SendLine encodes a command and appends CR LF.
 * ReadReply cuts the bytes received into input_ at each LF, decodes each line and feeds assembler_
 * until a reply is whole. Send and Receive go through the TLS stream once StartTls has stored it,
 * and straight to the socket before that. Any failure inside SendLine or ReadReply closes the
 * connection before it propagates.
 */
#include "ftp/FtpControl.h"

#include <algorithm>
#include <utility>

#include "util/pres.h"

FtpControlConnection::FtpControlConnection(net::Socket socket, std::uint32_t peer,
                                           std::wstring serverName, net::TlsPeerCheck check)
    : sock_(std::move(socket)), peer_(peer), local_(net::LocalAddress(sock_)),
      serverName_(std::move(serverName)), check_(std::move(check)) {}

// Clears the buffered bytes and any half-assembled reply along with the TLS state, so nothing
// half-read outlives the close.
void FtpControlConnection::Close() {
    tls_.reset();
    credentials_.reset();
    sock_.Close();
    input_.clear();
    assembler_.Reset();
    protectData_ = false;
}

void FtpControlConnection::StartTls(int timeoutMs) {
    // The stream and credentials are built in locals and stored only after both the handshake and
    // the certificate check pass, so a throw leaves tls_ and credentials_ as they were.
    auto credentials = std::make_shared<net::TlsCredentials>();
    auto tls = std::make_unique<net::TlsStream>(credentials, check_.Host);
    const net::Deadline deadline(timeoutMs);
    net::DeadlineTransport transport(sock_, deadline);
    tls->Handshake(transport);
    tls->CheckPeer(check_);
    credentials_ = std::move(credentials);
    tls_ = std::move(tls);
}

void FtpControlConnection::SendClosingAlert(const net::Deadline& deadline) {
    if (!tls_) return;
    net::DeadlineTransport transport(sock_, deadline);
    tls_->Shutdown(transport);
}

int FtpControlConnection::Receive(char* buffer, int len, const net::Deadline& deadline) {
    if (!tls_) return net::RecvSome(sock_, buffer, len, deadline);
    net::DeadlineTransport t(sock_, deadline);
    try {
        return tls_->Recv(t, buffer, len);
    } catch (const net::ETlsFailure& e) {
        // A control connection ended without the closing alert loses no data: a reply is
        // taken only whole. It ends like one closed in order.
        if (e.What() != net::ETlsFailure::Kind::Cut) throw;
        return 0;
    }
}

void FtpControlConnection::Send(const std::string& bytes, const net::Deadline& deadline) {
    if (!tls_) return net::SendAll(sock_, bytes.data(), bytes.size(), deadline);
    net::DeadlineTransport t(sock_, deadline);
    tls_->Send(t, bytes.data(), bytes.size());
}

void FtpControlConnection::FailTls(const net::ETlsFailure& e) {
    // Close runs first, so the caller receives the error together with a connection that is
    // already closed.
    Close();
    throw EFtpTlsError(L"Połączenie TLS z serwerem FTP " + serverName_ + L" zostało przerwane: " +
                       FtpReasonText(e.Reason()) + L".");
}

void FtpControlConnection::SendLine(const std::wstring& line, FtpControlEncoding encoding,
                                    int timeoutMs) {
    if (!IsOpen()) throw EFtpConnectionClosed(L"Not connected.");
    std::string bytes = EncodeControl(line, encoding);
    bytes += "\r\n";
    // A failed send may have put part of a command on the wire, so the connection closes: TLS
    // failures go through FailTls, and others are rethrown unchanged.
    try {
        Send(bytes, net::Deadline(timeoutMs));
    } catch (const net::ETlsFailure& e) {
        FailTls(e);
    } catch (...) {
        Close();
        throw;
    }
}

FtpReply FtpControlConnection::ReadReply(FtpControlEncoding encoding, int timeoutMs,
                                         std::size_t maxSize) {
    if (!IsOpen()) throw EFtpConnectionClosed(L"Not connected.");
    const auto tooLong = [maxSize] {
        return Error(L"Invalid reply from the FTP server: longer than " + std::to_wstring(maxSize) +
                     L" bytes.");
    };
    // One limit for the whole reply, in time and in size: a server that trickles a reply or
    // sends lines without end cannot hold the client longer than either.
    const net::Deadline deadline(timeoutMs);
    std::size_t size = 0; // bytes of this reply's lines taken so far
    try {
        for (;;) {
            std::size_t lf;
            while ((lf = input_.find('\n')) != std::string::npos) {
                // lf + 1 counts the line with its LF. Three buffered lines of 40 bytes each bring
                // size to 40, 80 and then 120, so with maxSize 100 the third line fails.
                size += lf + 1;
                if (size > maxSize) throw tooLong();
                std::string line = input_.substr(0, lf);
                input_.erase(0, lf + 1);
                std::wstring text = DecodeControl(line, encoding);
                // assembler_ keeps its state across receives. On Complete, the bytes after the
                // reply stay in input_ for the next ReadReply.
                switch (assembler_.Add(text)) {
                case FtpReplyAssembler::Result::NeedMore:
                    break;
                case FtpReplyAssembler::Result::Complete:
                    return assembler_.Take();
                case FtpReplyAssembler::Result::Invalid:
                    throw Error(L"Invalid reply from the FTP server: " +
                                FtpTrim(ReplaceAll(text, std::wstring(1, L'\0'), L"<NUL>")));
                }
            }
            // What is buffered now is the start of a line of this reply.
            if (size + input_.size() > maxSize) throw tooLong();
            char buffer[4096];
            int n = Receive(buffer, sizeof buffer, deadline);
            // A TLS end without the closing alert also arrives here as 0, through Receive.
            if (n == 0) throw EFtpConnectionClosed(L"Connection Closed Gracefully.");
            input_.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const net::ETlsFailure& e) {
        FailTls(e);
    } catch (...) {
        // The too-long and invalid-reply errors thrown inside the try also land here, so they
        // close the connection too.
        Close();
        throw;
    }
}

// An empty list returns any reply; otherwise the code must equal an entry. With {226, 250}, a 250
// passes and a 550 throws EFtpReplyError.
FtpReply FtpControlConnection::Check(FtpReply reply, std::initializer_list<int> accepted) {
    if (accepted.size() == 0 ||
        std::find(accepted.begin(), accepted.end(), reply.Code) != accepted.end())
        return reply;
    // Only 421 closes; any other rejected code leaves the connection open.
    if (reply.Code == 421) Close();
    throw EFtpReplyError(reply);
}

std::wstring FtpReasonText(std::wstring text) {
    // Each CR LF becomes ": ", so "Socket Error # N\r\nIts text." reads "Socket Error # N: Its
    // text".
    for (std::size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;)
        text.replace(at, 2, L": ");
    // Strips every trailing period, CR and LF, not just one: "x..\n" ends as "x".
    while (!text.empty() && (text.back() == L'.' || text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return text;
}
