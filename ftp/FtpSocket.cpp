/*
 * Wraps Winsock for the FTP client: error texts and the ESocketError built from them, one-time
 * startup, and sends and receives bounded by a Deadline through select. It also covers IPv4 name
 * resolution and the connect, listen and accept steps. A failing Winsock call is thrown as
 * ESocketError with its code, and an expired read, write or accept wait as ESocketTimeout. Sockets
 * are owned by Socket and returned by value. A connect that runs out of time is thrown as
 * ESocketError with WSAETIMEDOUT instead.
 */
#include "ftp/FtpSocket.h"

#include <algorithm>

namespace net {

// ---- Errors --------------------------------------------------------------------------------

std::wstring SocketErrorText(int code) {
    // Codes not listed here are handed to SystemErrorMessage together with the text "Unknown
    // error.".
    switch (code) {
    case WSAEINTR:
        return L"Interrupted system call.";
    case WSAEACCES:
        return L"Permission denied.";
    case WSAEFAULT:
        return L"Bad address.";
    case WSAEINVAL:
        return L"Invalid argument.";
    case WSAEMFILE:
        return L"Too many open files.";
    case WSAEWOULDBLOCK:
        return L"Operation would block.";
    case WSAENOTSOCK:
        return L"Socket operation on non-socket.";
    case WSAEMSGSIZE:
        return L"Message too long.";
    case WSAEADDRINUSE:
        return L"Address already in use.";
    case WSAEADDRNOTAVAIL:
        return L"Cannot assign requested address.";
    case WSAENETDOWN:
        return L"Network is down.";
    case WSAENETUNREACH:
        return L"Network is unreachable.";
    case WSAENETRESET:
        return L"Net dropped connection or reset.";
    case WSAECONNABORTED:
        return L"Software caused connection abort.";
    case WSAECONNRESET:
        return L"Connection reset by peer.";
    case WSAENOBUFS:
        return L"No buffer space available.";
    case WSAENOTCONN:
        return L"Socket is not connected.";
    case WSAESHUTDOWN:
        return L"Cannot send after socket shutdown.";
    case WSAETIMEDOUT:
        return L"Connection timed out.";
    case WSAECONNREFUSED:
        return L"Connection refused.";
    case WSAEHOSTDOWN:
        return L"Host is down.";
    case WSAEHOSTUNREACH:
        return L"No route to host.";
    case WSASYSNOTREADY:
        return L"Network subsystem is unavailable.";
    case WSANOTINITIALISED:
        return L"Winsock not initialized.";
    case WSAHOST_NOT_FOUND:
        return L"Host not found.";
    case WSATRY_AGAIN:
        return L"Non-authoritative response (try again or check DNS setup).";
    case WSANO_RECOVERY:
        return L"Non-recoverable errors: FORMERR, REFUSED, NOTIMP.";
    case WSANO_DATA:
        return L"Valid name, no data record (check DNS setup).";
    default:
        break;
    }
    return SystemErrorMessage(static_cast<std::uint32_t>(code), L"Unknown error.");
}

} // namespace net

// For WSAECONNREFUSED the message reads "Socket Error # 10061", then CR LF, then "Connection
// refused.".
ESocketError::ESocketError(int code)
    : Error(L"Socket Error # " + std::to_wstring(code) + L"\r\n" + net::SocketErrorText(code)),
      code_(code) {}

namespace net {

void StartWinsock() {
    // A function-local static is initialised once even on concurrent first calls, so WSAStartup
    // runs once per process. Its result is not reported; later socket calls fail with their own
    // errors.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

void ThrowLastSocketError() {
    throw ESocketError(WSAGetLastError());
}

// Only these two codes are read as the peer having dropped the connection.
bool IsConnectionLost(int code) {
    return code == WSAECONNABORTED || code == WSAECONNRESET;
}

// ---- Sockets and waits ---------------------------------------------------------------------

int Deadline::Left() const {
    const ULONGLONG now = GetTickCount64();
    // Once the end tick has passed, the result is 0, which callers treat as expired.
    return now >= end_ ? 0 : static_cast<int>(end_ - now);
}

bool WaitFor(const Socket& s, bool write, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s.Get(), &set);
    // A wait of 2500 ms becomes {2 s, 500000 us}. With ms <= 0 no timeval is passed, and select
    // then waits without limit rather than polling.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int r =
        select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, ms > 0 ? &tv : nullptr);
    if (r == SOCKET_ERROR) ThrowLastSocketError();
    // Winsock's select ignores its first argument. A result of 0 means the time ran out before the
    // socket was ready.
    return r > 0;
}

int RecvSome(const Socket& s, char* buffer, int len, const Deadline& deadline) {
    if (deadline.Limited()) {
        const int left = deadline.Left();
        // Left 0 is checked first because WaitFor with 0 would wait without limit. With an
        // unlimited Deadline, recv simply blocks.
        if (left == 0 || !WaitFor(s, false, left)) throw ESocketTimeout(L"Read timed out.");
    }
    // A result of 0 means the peer closed the connection in order; it is returned as such.
    const int n = recv(s.Get(), buffer, len, 0);
    if (n == SOCKET_ERROR) ThrowLastSocketError();
    return n;
}

void SendAll(const Socket& s, const char* data, std::size_t size, const Deadline& deadline) {
    // The loop repeats because send may take fewer bytes than offered. Each chunk is at most
    // kChunk, so the cast to int holds. The Deadline covers the whole call, not each chunk.
    while (size > 0) {
        if (deadline.Limited()) {
            const int left = deadline.Left();
            if (left == 0 || !WaitFor(s, true, left)) throw ESocketTimeout(L"Write timed out.");
        }
        const int n = send(s.Get(), data, static_cast<int>(std::min<std::size_t>(size, kChunk)), 0);
        if (n == SOCKET_ERROR) ThrowLastSocketError();
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool PeerClosed(const Socket& s, int ms) {
    if (!WaitFor(s, false, ms)) return false;
    char probe;
    // MSG_PEEK leaves any pending byte for the next real receive. A readable socket with data
    // still gives false.
    const int n = recv(s.Get(), &probe, 1, MSG_PEEK);
    return n == 0 || (n == SOCKET_ERROR && IsConnectionLost(WSAGetLastError()));
}

// ---- Addresses -----------------------------------------------------------------------------

namespace {

// The addresses GetAddrInfoW found, freed with FreeAddrInfoW.
struct AddressListKind {
    using Value = ADDRINFOW*;
    static Value None() noexcept { return nullptr; }
    static bool Free(Value list) noexcept {
        FreeAddrInfoW(list);
        return true;
    }
};
using AddressList = Owned<AddressListKind>;

} // namespace

// A dotted IPv4 literal is parsed without a lookup. Otherwise only the first IPv4 address found is
// used, returned in network byte order.
std::uint32_t Resolve(const std::wstring& host) {
    const std::string ascii(host.begin(), host.end());
    in_addr a{};
    if (inet_pton(AF_INET, ascii.c_str(), &a) == 1) return a.s_addr;
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* list = nullptr;
    const int r = GetAddrInfoW(host.c_str(), nullptr, &hints, &list);
    const AddressList found(list);
    // A lookup that succeeds but returns no list is reported as WSAHOST_NOT_FOUND.
    if (r != 0 || !found.Valid()) throw ESocketError(r != 0 ? r : WSAHOST_NOT_FOUND);
    return reinterpret_cast<const sockaddr_in*>(found.Get()->ai_addr)->sin_addr.s_addr;
}

// Returns the address the socket is bound to, in network byte order. When getsockname fails, the
// zeroed address is returned.
std::uint32_t LocalAddress(const Socket& s) {
    sockaddr_in local{};
    int len = sizeof local;
    getsockname(s.Get(), reinterpret_cast<sockaddr*>(&local), &len);
    return local.sin_addr.s_addr;
}

// ---- Connections ---------------------------------------------------------------------------

Socket ConnectTo(std::uint32_t address, std::uint16_t port, int timeoutMs) {
    Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s.Valid()) ThrowLastSocketError();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    const auto* sa = reinterpret_cast<const sockaddr*>(&to);
    // With no timeout, connect blocks for as long as the system allows.
    if (timeoutMs <= 0) {
        if (connect(s.Get(), sa, sizeof to) == SOCKET_ERROR) ThrowLastSocketError();
        return s;
    }
    u_long nonBlocking = 1;
    ioctlsocket(s.Get(), FIONBIO, &nonBlocking);
    if (connect(s.Get(), sa, sizeof to) == SOCKET_ERROR) {
        const int e = WSAGetLastError();
        if (e != WSAEWOULDBLOCK) throw ESocketError(e);
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s.Get(), &writable);
        FD_SET(s.Get(), &failed);
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        // On Winsock, a non-blocking connect reports success through the write set and failure
        // through the except set. SO_ERROR is read as well to get the failure code.
        const int r = select(0, nullptr, &writable, &failed, &tv);
        if (r == SOCKET_ERROR) ThrowLastSocketError();
        if (r == 0) throw ESocketError(WSAETIMEDOUT);
        int soError = 0;
        int len = sizeof soError;
        getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
        if (FD_ISSET(s.Get(), &failed) || soError != 0)
            throw ESocketError(soError != 0 ? soError : WSAECONNREFUSED);
    }
    // Blocking mode is restored because RecvSome and SendAll call recv and send after select and
    // expect them to block.
    nonBlocking = 0;
    ioctlsocket(s.Get(), FIONBIO, &nonBlocking);
    return s;
}

Socket Listen(std::uint32_t address, std::uint16_t port, std::uint16_t portMin,
              std::uint16_t portMax, std::uint16_t& bound) {
    Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!listener.Valid()) ThrowLastSocketError();
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = address;
    auto* sa = reinterpret_cast<sockaddr*>(&at);
    // With port 0 and a valid range, ports from portMin to portMax are tried in order and the
    // first bind that succeeds is kept. If none binds, the last bind error is thrown.
    if (port == 0 && portMin != 0 && portMax >= portMin) {
        bool done = false;
        for (unsigned p = portMin; p <= portMax && !done; ++p) {
            at.sin_port = htons(static_cast<std::uint16_t>(p));
            done = bind(listener.Get(), sa, sizeof at) == 0;
        }
        if (!done) ThrowLastSocketError();
    } else {
        at.sin_port = htons(port);
        if (bind(listener.Get(), sa, sizeof at) != 0) ThrowLastSocketError();
    }
    // A backlog of 1 leaves room for one waiting connection.
    if (listen(listener.Get(), 1) != 0) ThrowLastSocketError();
    int len = sizeof at;
    // The port is read back because port 0 lets the system pick one; bound is returned in host
    // byte order.
    getsockname(listener.Get(), sa, &len);
    bound = ntohs(at.sin_port);
    return listener;
}

Socket AcceptWithin(const Socket& listener, int ms) {
    // As in WaitFor, ms <= 0 waits without limit.
    if (!WaitFor(listener, false, ms)) throw ESocketTimeout(L"Accept timed out.");
    Socket s(accept(listener.Get(), nullptr, nullptr));
    if (!s.Valid()) ThrowLastSocketError();
    return s;
}

// SO_RCVTIMEO and SO_SNDTIMEO take milliseconds as a DWORD and cap each single recv or send,
// whereas a Deadline caps a whole call. With ms <= 0 the socket is left unchanged.
void LimitEachCall(const Socket& s, int ms) {
    if (ms <= 0) return;
    const DWORD value = static_cast<DWORD>(ms);
    const char* v = reinterpret_cast<const char*>(&value);
    if (setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, v, sizeof value) != 0 ||
        setsockopt(s.Get(), SOL_SOCKET, SO_SNDTIMEO, v, sizeof value) != 0)
        ThrowLastSocketError();
}

} // namespace net
