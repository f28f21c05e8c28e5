#pragma once
// TLS through the platform's Schannel (SSPI) for the FTP client's control and data
// connections: the client credentials, one TLS stream over a raw byte transport of the socket
// layer (handshake, the server certificate's check, records in and out, the closing alert).
// It knows nothing of FTP. Included by the ftp/ units only: it brings the SSPI headers with it.

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include "ftp/FtpSocket.h"

#include <security.h>
#include <schannel.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/Errors.h"
#include "util/KeyPin.h"
#include "util/OwnedHandle.h"

namespace net {

// An SSPI handle (of credentials or of a security context): two words, both all ones when
// it holds nothing (as SecInvalidateHandle leaves it).
struct SspiHandle {
    SecHandle Handle{};
    friend bool operator==(const SspiHandle& a, const SspiHandle& b) {
        return a.Handle.dwLower == b.Handle.dwLower && a.Handle.dwUpper == b.Handle.dwUpper;
    }
    static SspiHandle None() noexcept {
        const auto none = static_cast<ULONG_PTR>(static_cast<INT_PTR>(-1));
        return SspiHandle{SecHandle{none, none}};
    }
};

// Credentials of AcquireCredentialsHandleW, freed with FreeCredentialsHandle.
struct SspiCredentialsKind {
    using Value = SspiHandle;
    static Value None() noexcept { return SspiHandle::None(); }
    static bool Free(Value credentials) noexcept {
        return FreeCredentialsHandle(&credentials.Handle) == SEC_E_OK;
    }
};

// A security context of InitializeSecurityContextW, freed with DeleteSecurityContext.
struct SecurityContextKind {
    using Value = SspiHandle;
    static Value None() noexcept { return SspiHandle::None(); }
    static bool Free(Value context) noexcept {
        return DeleteSecurityContext(&context.Handle) == SEC_E_OK;
    }
};

// A buffer that SSPI allocated for the caller (ISC_REQ_ALLOCATE_MEMORY), freed with
// FreeContextBuffer.
struct ContextBufferKind {
    using Value = void*;
    static Value None() noexcept { return nullptr; }
    static bool Free(Value buffer) noexcept { return FreeContextBuffer(buffer) == SEC_E_OK; }
};
using ContextBuffer = Owned<ContextBufferKind>;

// The client credentials of one control connection. Its data connections use the same
// handle with the same target name, which is what lets Schannel resume the control
// connection's TLS session on them (servers such as vsftpd require that by default).
class TlsCredentials {
public:
    TlsCredentials(); // ETlsFailure(Handshake) when Schannel refuses
    CredHandle Handle() const { return handle_.Get().Handle; }

private:
    Owned<SspiCredentialsKind> handle_;
};

// What the server's certificate must satisfy: the pinned key's hash, or else the system's
// chain validation for server authentication and the host name.
struct TlsPeerCheck {
    std::wstring Host;
    std::optional<KeyHash> Pin;
};

// Why a TLS step failed; the Polish texts the user reads are made from it by the caller.
// Cut: the connection ended without the peer's closing alert, so what came before it may be
// only part of what the peer sent.
class ETlsFailure : public Error {
public:
    enum class Kind { Handshake, PinMismatch, Untrusted, Cut };
    ETlsFailure(Kind kind, std::wstring reason) : Error(reason), kind_(kind) {}
    Kind What() const noexcept { return kind_; }
    const std::wstring& Reason() const noexcept { return Message(); }

private:
    Kind kind_;
};

// One TLS connection over a transport. Memory stays flat: at most 256 KiB of received records
// and two records of output are held, whatever is sent or received.
class TlsStream {
public:
    TlsStream(std::shared_ptr<TlsCredentials> credentials, std::wstring target);

    // The client's handshake; ETlsFailure(Handshake) with the system's reason, or the
    // transport's own failure (a time-out, a socket error) as the reason. Input that is no
    // TLS record fails at once, and a server that keeps asking for a client certificate
    // fails after a few rounds: only the transport's wait bounds the rest.
    void Handshake(Transport& transport);
    // Checks the server's certificate; ETlsFailure(PinMismatch or Untrusted).
    void CheckPeer(const TlsPeerCheck& check);
    // At most len bytes of plain data; 0 once the server has sent its closing alert. The end
    // of the connection without that alert is ETlsFailure(Cut); a renegotiation or another
    // record that has no place after the handshake is ETlsFailure(Handshake).
    int Recv(Transport& transport, char* buffer, int len);
    void Send(Transport& transport, const char* data, std::size_t size);
    // Sends the closing alert (close_notify).
    void Shutdown(Transport& transport);

private:
    [[noreturn]] void Fail(SECURITY_STATUS status) const;
    void ReadMore(Transport& transport, std::size_t limit);
    // Refuses the record header at the start of bytes when no TLS peer writes it there.
    void CheckRecord(const char* bytes, std::size_t size) const;

    std::shared_ptr<TlsCredentials> credentials_;
    std::wstring target_;
    Owned<SecurityContextKind> context_;
    SecPkgContext_StreamSizes sizes_{};
    std::vector<char> input_; // received handshake bytes not yet taken
    // Received records, decrypted in place: [recordsBegin_, recordsEnd_) not yet decrypted,
    // plainSize_ bytes from plainAt_ decrypted and not yet handed out.
    std::vector<char> records_;
    std::size_t recordsBegin_ = 0, recordsEnd_ = 0;
    std::size_t plainAt_ = 0, plainSize_ = 0;
    std::vector<char> output_; // encrypted records of one send
    bool established_ = false; // the handshake is complete
    bool closed_ = false;
};

// The system's text for a security status or certificate error, with its code.
std::wstring SecurityStatusText(long status);

} // namespace net
