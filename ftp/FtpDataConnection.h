#pragma once
// The data connection of one transfer, plain or, once protected, over TLS: its time-out is the
// socket's own (SO_RCVTIMEO and SO_SNDTIMEO, set once), so that every receive and send stays
// one plain call, no select per chunk. It knows no FTP verb: the client opens it, sends the
// command and reads the replies. Included by the ftp/ units only: it brings the Winsock and
// SSPI headers with it.

#include <cstddef>
#include <memory>

#include "ftp/FtpSocket.h"
#include "ftp/FtpTls.h"

class FtpDataConnection {
public:
    FtpDataConnection();
    explicit FtpDataConnection(net::Socket s);
    FtpDataConnection(FtpDataConnection&& o) noexcept;
    FtpDataConnection& operator=(FtpDataConnection&& o) noexcept;
    ~FtpDataConnection();

    // Sets the time-out of every receive and send; ms <= 0: none. A receive or send that runs
    // out fails with ESocketTimeout ("Read timed out.", "Write timed out.").
    void Limit(int ms);
    // Runs TLS on the connection from now on: the handshake (resuming the control
    // connection's session through the shared credentials), bounded as a whole by
    // handshakeMs (<= 0: each receive and send by the time-out set with Limit alone), and the
    // certificate's check. Fails with net::ETlsFailure, ESocketTimeout when the handshake
    // takes longer, or ESocketError.
    void Protect(std::shared_ptr<net::TlsCredentials> credentials, const net::TlsPeerCheck& check,
                 int handshakeMs);
    // One receive of at most len bytes; 0 when the server has closed (protected: with its
    // closing alert; an end without it is net::ETlsFailure(Cut)).
    int Recv(char* buffer, int len);
    // Sends all bytes, in chunks of at most net::kChunk.
    void Send(const char* data, std::size_t size);
    // Tells the server that no more data comes (the TLS closing alert first), then closes.
    void EndSending();
    // After the server's end of data: answers its closing alert with the client's own (a
    // server may wait for it before it closes), then closes. Every byte has arrived by then,
    // so an alert that cannot be sent is no failure.
    void EndReceiving();
    void Close();

private:
    [[noreturn]] void Fail(const wchar_t* timedOut) const;
    int RawRecv(char* buffer, int len);
    void RawSend(const char* data, std::size_t size);

    net::Socket sock_;
    bool limited_ = false; // a time-out is set: WSAETIMEDOUT means it ran out
    std::unique_ptr<net::TlsStream> tls_;

    class Raw; // the plain socket as the TLS stream's transport
};
