#pragma once
// The Winsock layer beneath the FTP client: an owned socket, waits with deadlines, name
// resolution, connect (bounded or the platform's own limit), listen and accept, a socket's own
// time-outs, and the texts of socket errors. It knows nothing of FTP nor of TLS; its failures
// are its own (ftp/SocketErrors.h). Included by the ftp/ units only: it brings the Winsock
// headers with it.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ftp/SocketErrors.h"
#include "util/OwnedHandle.h"

namespace net {

// The largest receive or send of a data transfer.
inline constexpr int kChunk = 32768;

// Starts Winsock once for the process; it runs until the process ends.
void StartWinsock();
// Raises ESocketError for the calling thread's last socket error.
[[noreturn]] void ThrowLastSocketError();
// The clear text of a Winsock error code ("Connection refused." for 10061).
std::wstring SocketErrorText(int code);
// Whether a socket error says that the peer ended the connection (aborted or reset).
bool IsConnectionLost(int code);

// Raw bytes to and from a peer, for a protocol layered above the socket to run over: each call
// bounded by the wait its owner chose (a deadline, or the socket's own time-outs).
class Transport {
public:
    virtual ~Transport() = default;
    // At most len bytes; 0 when the peer has closed.
    virtual int Recv(char* buffer, int len) = 0;
    virtual void Send(const char* data, std::size_t size) = 0;
};

// A socket, closed with closesocket.
struct SocketKind {
    using Value = SOCKET;
    static Value None() noexcept { return INVALID_SOCKET; }
    static bool Free(Value s) noexcept { return closesocket(s) == 0; }
};
using Socket = Owned<SocketKind>;

// One limit for a whole wait, however many receives or sends it takes.
class Deadline {
public:
    // ms <= 0: no limit.
    explicit Deadline(int ms) : limited_(ms > 0), end_(GetTickCount64() + (ms > 0 ? ms : 0)) {}
    bool Limited() const { return limited_; }
    // Milliseconds left, at least 1 while the limit has not passed; 0 once it has.
    int Left() const;

private:
    bool limited_;
    ULONGLONG end_;
};

// Waits until the socket can be read (or written); false when ms ran out. ms <= 0 waits
// without limit.
bool WaitFor(const Socket& s, bool write, int ms);
// One receive of at most len bytes within the deadline ("Read timed out." otherwise); 0 when
// the peer has closed.
int RecvSome(const Socket& s, char* buffer, int len, const Deadline& deadline);
// Sends all bytes within the deadline ("Write timed out." otherwise).
void SendAll(const Socket& s, const char* data, std::size_t size, const Deadline& deadline);
// Whether the peer closes the connection (in order, aborted or reset) within ms, with no
// data before that.
bool PeerClosed(const Socket& s, int ms);

// A socket as a transport whose every receive and send keeps within one deadline: a whole
// reply, a whole handshake, a closing alert.
class DeadlineTransport : public Transport {
public:
    DeadlineTransport(const Socket& s, const Deadline& deadline) : s_(s), deadline_(deadline) {}
    int Recv(char* buffer, int len) override { return RecvSome(s_, buffer, len, deadline_); }
    void Send(const char* data, std::size_t size) override { SendAll(s_, data, size, deadline_); }

private:
    const Socket& s_;
    const Deadline& deadline_;
};

// An IPv4 address (network order) of a host name or dotted address.
std::uint32_t Resolve(const std::wstring& host);
// The local address of a connected socket.
std::uint32_t LocalAddress(const Socket& s);

// A TCP connection; timeoutMs 0 leaves the limit to the platform.
Socket ConnectTo(std::uint32_t address, std::uint16_t port, int timeoutMs);
// A listener on address, at port, or (port 0 with a range) at the first free port from
// portMin to portMax, or else at any free port; bound receives the port.
Socket Listen(std::uint32_t address, std::uint16_t port, std::uint16_t portMin,
              std::uint16_t portMax, std::uint16_t& bound);
// The connection a listener receives within ms ("Accept timed out." otherwise).
Socket AcceptWithin(const Socket& listener, int ms);

// Sets the socket's own time-out of every receive and send (SO_RCVTIMEO and SO_SNDTIMEO);
// ms <= 0 sets none. A receive or send that runs out then fails with WSAETIMEDOUT.
void LimitEachCall(const Socket& s, int ms);

} // namespace net
