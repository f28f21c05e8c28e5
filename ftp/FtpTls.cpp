#include "ftp/FtpTls.h"

#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/Errors.h"
#include "util/WinHandles.h"

namespace net {

namespace {

// A handshake message larger than this is no server's: the input is refused rather than held.
constexpr std::size_t kMaxHandshakeInput = 256 * 1024;
// Received records are held in a buffer of this size, filled by as large receives as it
// allows (as many records as have arrived, as a plain connection takes its data in large
// receives): a receive is a round trip to the system, not one per record. A record that does
// not fit is no server's.
constexpr std::size_t kRecordBuffer = 256 * 1024;
// The TLS record content types (RFC 5246, 6.2.1).
constexpr unsigned char kChangeCipherSpecRecord = 20;
constexpr unsigned char kAlertRecord = 21;
constexpr unsigned char kHandshakeRecord = 22;
constexpr unsigned char kApplicationDataRecord = 23;
// The longest record body a peer may send (2^14 + 2048, RFC 5246, 6.2.3).
constexpr std::size_t kMaxRecordBody = 16384 + 2048;
constexpr std::size_t kRecordHeader = 5;
constexpr std::size_t kRecordsPerSend = 2;
// How often the handshake goes on without a client certificate when the server asks for one:
// once is the rule, a server that asks again and again would hold the loop for ever.
constexpr int kMaxCredentialRounds = 3;
// Rounds of a handshake in a row that receive nothing: each round that receives is bounded by
// the transport's wait, these only by their number (a TLS 1.2 handshake needs one or two).
constexpr int kMaxRoundsWithoutInput = 16;

const wchar_t* const kNotTls = L"serwer odpowiedział danymi, które nie są komunikatem TLS";
const wchar_t* const kRenegotiation =
    L"serwer zażądał w trakcie połączenia ponownej wymiany kluczy TLS (renegocjacji), której "
    L"klient nie przyjmuje";
const wchar_t* const kCut =
    L"połączenie zakończono bez zamykającego alertu TLS (close_notify): dane mogły zostać "
    L"ucięte po drodze";

constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

// Texts for the codes a TLS connection most often ends with, for a system that has no
// message of its own for them (wine has none).
const wchar_t* KnownStatusText(long status) {
    switch (static_cast<unsigned long>(status)) {
    case static_cast<unsigned long>(SEC_E_ILLEGAL_MESSAGE):
        return L"serwer przysłał komunikat, który nie jest poprawnym komunikatem TLS";
    case static_cast<unsigned long>(SEC_E_ALGORITHM_MISMATCH):
        return L"klient i serwer nie mają wspólnego algorytmu szyfrowania";
    case static_cast<unsigned long>(SEC_E_INVALID_TOKEN):
        return L"serwer przysłał niepoprawne dane TLS";
    case static_cast<unsigned long>(SEC_E_MESSAGE_ALTERED):
    case static_cast<unsigned long>(SEC_E_DECRYPT_FAILURE):
        return L"dane TLS zostały zmienione po drodze";
    case static_cast<unsigned long>(SEC_E_INTERNAL_ERROR):
        return L"wewnętrzny błąd TLS";
    case static_cast<unsigned long>(SEC_E_UNSUPPORTED_FUNCTION):
        return L"serwer użył funkcji TLS, której system nie obsługuje";
    case static_cast<unsigned long>(SEC_E_CONTEXT_EXPIRED):
        return L"połączenie TLS zostało zamknięte";
    case static_cast<unsigned long>(SEC_I_RENEGOTIATE):
        return kRenegotiation;
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
    case static_cast<unsigned long>(SEC_E_UNTRUSTED_ROOT):
        return L"łańcuch certyfikatów kończy się na certyfikacie głównym, któremu system nie "
               L"ufa";
    case static_cast<unsigned long>(CERT_E_CN_NO_MATCH):
    case static_cast<unsigned long>(SEC_E_WRONG_PRINCIPAL):
        return L"certyfikat wystawiono dla innej nazwy serwera";
    case static_cast<unsigned long>(CERT_E_EXPIRED):
    case static_cast<unsigned long>(SEC_E_CERT_EXPIRED):
        return L"certyfikat wygasł lub jeszcze nie obowiązuje";
    case static_cast<unsigned long>(CERT_E_WRONG_USAGE):
        return L"certyfikat nie służy do uwierzytelniania serwerów";
    case static_cast<unsigned long>(CERT_E_REVOKED):
    case static_cast<unsigned long>(CRYPT_E_REVOKED):
        return L"certyfikat został unieważniony";
    case static_cast<unsigned long>(CERT_E_CHAINING):
        return L"nie można zbudować łańcucha certyfikatów do zaufanego certyfikatu głównego";
    case static_cast<unsigned long>(TRUST_E_CERT_SIGNATURE):
        return L"podpis certyfikatu jest nieprawidłowy";
    default:
        return nullptr;
    }
}

} // namespace

std::wstring SecurityStatusText(long status) {
    const wchar_t* known = KnownStatusText(status);
    std::wstring text = SystemErrorMessage(static_cast<std::uint32_t>(status), L"");
    if (text.empty()) text = known ? known : L"nieznany błąd";
    if (!text.empty() && text.back() == L'.') text.pop_back();
    wchar_t code[16];
    swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(status));
    return text + L" (kod " + code + L")";
}

// ---- Credentials -------------------------------------------------------------------------

TlsCredentials::TlsCredentials() {
    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    // The certificate is checked by CheckPeer (pin or chain and name), so that a refusal can
    // say which and why; no client certificate is ever offered.
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry;
    CredHandle handle = SspiHandle::None().Handle;
    const SECURITY_STATUS status = AcquireCredentialsHandleW(
        nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, &cred,
        nullptr, nullptr, &handle, &expiry);
    if (status != SEC_E_OK)
        throw ETlsFailure(ETlsFailure::Kind::Handshake, SecurityStatusText(status));
    handle_.Reset(SspiHandle{handle});
}

// ---- The stream --------------------------------------------------------------------------

TlsStream::TlsStream(std::shared_ptr<TlsCredentials> credentials, std::wstring target)
    : credentials_(std::move(credentials)), target_(std::move(target)) {}

void TlsStream::Fail(SECURITY_STATUS status) const {
    throw ETlsFailure(ETlsFailure::Kind::Handshake, SecurityStatusText(status));
}

void TlsStream::ReadMore(Transport& transport, std::size_t limit) {
    if (input_.size() >= limit)
        throw ETlsFailure(ETlsFailure::Kind::Handshake, SecurityStatusText(SEC_E_ILLEGAL_MESSAGE));
    const std::size_t at = input_.size();
    const std::size_t want = std::min<std::size_t>(limit - at, 16 * 1024 + 512);
    input_.resize(at + want);
    int n = 0;
    try {
        n = transport.Recv(input_.data() + at, static_cast<int>(want));
    } catch (...) {
        input_.resize(at);
        throw;
    }
    input_.resize(at + static_cast<std::size_t>(n));
    if (n == 0)
        throw ETlsFailure(ETlsFailure::Kind::Handshake,
                          L"serwer zamknął połączenie w trakcie wymiany TLS");
}

void TlsStream::CheckRecord(const char* bytes, std::size_t size) const {
    if (size == 0) return;
    const auto type = static_cast<unsigned char>(bytes[0]);
    const bool known = type >= kChangeCipherSpecRecord && type <= kApplicationDataRecord;
    // The version's major byte is 3 from SSL 3 to TLS 1.3, and the length has a bound: a
    // reply in the clear or noise fails here at once, not after the wait for a record that
    // its first bytes seem to announce.
    const bool version = size < 2 || static_cast<unsigned char>(bytes[1]) == 3;
    const std::size_t length =
        size < kRecordHeader ? 0
                             : static_cast<std::size_t>(static_cast<unsigned char>(bytes[3])) << 8 |
                                   static_cast<unsigned char>(bytes[4]);
    if (!known || !version || length > kMaxRecordBody)
        throw ETlsFailure(ETlsFailure::Kind::Handshake, kNotTls);
    if (!established_) return;
    // After the handshake only data and alerts come. A handshake record is a renegotiation
    // (its HelloRequest or ClientHello): it would change the keys in the middle of the data.
    if (type == kHandshakeRecord) throw ETlsFailure(ETlsFailure::Kind::Handshake, kRenegotiation);
    if (type != kApplicationDataRecord && type != kAlertRecord)
        throw ETlsFailure(ETlsFailure::Kind::Handshake,
                          L"serwer przysłał po wymianie TLS nieoczekiwany komunikat (rekord typu " +
                              std::to_wstring(type) + L")");
}

void TlsStream::Handshake(Transport& transport) {
    int credentialRounds = 0, withoutInput = 0;
    for (;;) {
        if (++withoutInput > kMaxRoundsWithoutInput) Fail(SEC_E_ILLEGAL_MESSAGE);
        CheckRecord(input_.data(), input_.size());
        SecBuffer in[2] = {
            {static_cast<unsigned long>(input_.size()), SECBUFFER_TOKEN, input_.data()},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
        DWORD attributes = 0;
        CredHandle credentials = credentials_->Handle();
        const bool hasContext = context_.Valid();
        CtxtHandle context = context_.Get().Handle;
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials, hasContext ? &context : nullptr, const_cast<SEC_WCHAR*>(target_.c_str()),
            kContextFlags, 0, 0, hasContext ? &inDesc : nullptr, 0, hasContext ? nullptr : &context,
            &outDesc, &attributes, nullptr);
        if (!hasContext && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
                            status == SEC_I_INCOMPLETE_CREDENTIALS))
            context_.Reset(SspiHandle{context});
        // The token goes out even with a failure: it may be the alert that tells the server.
        const ContextBuffer token(out[0].pvBuffer);
        if (out[0].cbBuffer > 0 && token.Valid())
            transport.Send(static_cast<const char*>(token.Get()), out[0].cbBuffer);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            ReadMore(transport, kMaxHandshakeInput);
            withoutInput = 0;
            continue;
        }
        if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
            // The server asks for a client certificate: the handshake goes on without one.
            if (++credentialRounds > kMaxCredentialRounds)
                throw ETlsFailure(ETlsFailure::Kind::Handshake,
                                  L"serwer wciąż żąda certyfikatu klienta, a klient go nie ma");
            continue;
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) Fail(status);
        if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 && context_.Valid())
            input_.erase(input_.begin(), input_.end() - in[1].cbBuffer);
        else
            input_.clear();
        if (status == SEC_E_OK) break;
        if (input_.empty()) {
            ReadMore(transport, kMaxHandshakeInput);
            withoutInput = 0;
        }
    }
    CtxtHandle context = context_.Get().Handle;
    const SECURITY_STATUS status =
        QueryContextAttributesW(&context, SECPKG_ATTR_STREAM_SIZES, &sizes_);
    if (status != SEC_E_OK) Fail(status);
    output_.resize(kRecordsPerSend *
                   (sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer));
    // Bytes that came with the end of the handshake are the first records.
    records_.resize(kRecordBuffer);
    if (input_.size() > records_.size()) Fail(SEC_E_ILLEGAL_MESSAGE);
    std::memcpy(records_.data(), input_.data(), input_.size());
    recordsBegin_ = 0;
    recordsEnd_ = input_.size();
    input_.clear();
    input_.shrink_to_fit();
    established_ = true;
}

void TlsStream::CheckPeer(const TlsPeerCheck& check) {
    CtxtHandle context = context_.Get().Handle;
    PCCERT_CONTEXT remote = nullptr;
    const SECURITY_STATUS status =
        QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote);
    const CertContext held(remote);
    if (status != SEC_E_OK || !held.Valid())
        throw ETlsFailure(
            ETlsFailure::Kind::Untrusted,
            L"serwer nie przedstawił certyfikatu (" +
                SecurityStatusText(status != SEC_E_OK ? status : SEC_E_NO_CREDENTIALS) + L")");
    const PCCERT_CONTEXT cert = held.Get();

    if (check.Pin) {
        const std::optional<KeyHash> hash =
            CertificateKeyHash(cert->pbCertEncoded, cert->cbCertEncoded);
        if (!hash)
            throw ETlsFailure(ETlsFailure::Kind::PinMismatch,
                              L"certyfikatu serwera nie da się odczytać");
        if (*hash != *check.Pin)
            throw ETlsFailure(ETlsFailure::Kind::PinMismatch,
                              L"SHA-256 klucza serwera to " + KeyPinText(*hash));
        return;
    }

    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    LPSTR serverAuth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = &serverAuth;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &chainPara, 0, nullptr,
                                 &built))
        throw ETlsFailure(ETlsFailure::Kind::Untrusted, SecurityStatusText(static_cast<long>(
                                                            HRESULT_FROM_WIN32(GetLastError()))));
    const CertChain chain(built);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(check.Host.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS result{};
    result.cbSize = sizeof result;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.Get(), &policy, &result))
        throw ETlsFailure(ETlsFailure::Kind::Untrusted, SecurityStatusText(static_cast<long>(
                                                            HRESULT_FROM_WIN32(GetLastError()))));
    if (result.dwError != 0)
        throw ETlsFailure(ETlsFailure::Kind::Untrusted,
                          SecurityStatusText(static_cast<long>(result.dwError)));
}

int TlsStream::Recv(Transport& transport, char* buffer, int len) {
    for (;;) {
        if (plainSize_ > 0) {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), plainSize_);
            std::memcpy(buffer, records_.data() + plainAt_, n);
            plainAt_ += n;
            plainSize_ -= n;
            return static_cast<int>(n);
        }
        if (closed_) return 0;
        if (recordsBegin_ < recordsEnd_) {
            char* const record = records_.data() + recordsBegin_;
            SecBuffer b[4] = {
                {static_cast<unsigned long>(recordsEnd_ - recordsBegin_), SECBUFFER_DATA, record},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
            CheckRecord(record, recordsEnd_ - recordsBegin_);
            // The record's content type stands in its header in the clear (up to TLS 1.2).
            const bool alert = static_cast<unsigned char>(*record) == kAlertRecord;
            CtxtHandle context = context_.Get().Handle;
            const SECURITY_STATUS status = DecryptMessage(&context, &desc, 0, nullptr);
            if (status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) {
                std::size_t extra = 0;
                for (const SecBuffer& x : b) {
                    // Schannel decrypts in place: the plain bytes lie inside the record.
                    if (x.BufferType == SECBUFFER_DATA && x.cbBuffer > 0) {
                        const char* at = static_cast<const char*>(x.pvBuffer);
                        if (at < record || at + x.cbBuffer > records_.data() + recordsEnd_)
                            Fail(SEC_E_INTERNAL_ERROR);
                        plainAt_ = static_cast<std::size_t>(at - records_.data());
                        plainSize_ = x.cbBuffer;
                    }
                    if (x.BufferType == SECBUFFER_EXTRA) extra = x.cbBuffer;
                }
                recordsBegin_ = recordsEnd_ - extra;
                // The peer's closing alert ends its data. Schannel reports it as
                // SEC_I_CONTEXT_EXPIRED; wine's (over GnuTLS) as SEC_E_OK with no data, so an
                // alert record that leaves no data ends the stream too (a server sends no other
                // alert in the middle of a transfer it means to go on with). Otherwise a server
                // that waits for the client's own closing alert before it closes the connection
                // (vsftpd) would wait for a client waiting for its close.
                if (status == SEC_I_CONTEXT_EXPIRED || (alert && plainSize_ == 0)) closed_ = true;
                continue;
            }
            // A renegotiation is refused: it would need the handshake in the middle of data.
            // (The credentials enable no TLS 1.3, whose tickets also come as SEC_I_RENEGOTIATE.)
            if (status == SEC_I_RENEGOTIATE)
                throw ETlsFailure(ETlsFailure::Kind::Handshake, kRenegotiation);
            if (status != SEC_E_INCOMPLETE_MESSAGE) Fail(status);
        }
        // Every plain byte is handed out: the start of a record not yet complete moves to the
        // front, and as much as the buffer holds is received at once (several records in one
        // receive, as a plain connection takes its data in large receives).
        std::memmove(records_.data(), records_.data() + recordsBegin_, recordsEnd_ - recordsBegin_);
        recordsEnd_ -= recordsBegin_;
        recordsBegin_ = 0;
        if (recordsEnd_ >= records_.size()) Fail(SEC_E_ILLEGAL_MESSAGE);
        const int n = transport.Recv(records_.data() + recordsEnd_,
                                     static_cast<int>(records_.size() - recordsEnd_));
        // Only the peer's closing alert ends its data: a connection that ends without it, between
        // records or inside one, may have been cut by anyone on the way.
        if (n == 0) throw ETlsFailure(ETlsFailure::Kind::Cut, kCut);
        recordsEnd_ += static_cast<std::size_t>(n);
    }
}

void TlsStream::Send(Transport& transport, const char* data, std::size_t size) {
    const std::size_t recordSize = sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer;
    CtxtHandle context = context_.Get().Handle;
    while (size > 0) {
        // Up to kRecordsPerSend records go out in one send, as a plain connection sends its
        // data in large sends.
        std::size_t filled = 0;
        while (size > 0 && filled + recordSize <= output_.size()) {
            const std::size_t n = std::min<std::size_t>(size, sizes_.cbMaximumMessage);
            char* header = output_.data() + filled;
            char* body = header + sizes_.cbHeader;
            std::memcpy(body, data, n);
            SecBuffer b[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, header},
                              {static_cast<unsigned long>(n), SECBUFFER_DATA, body},
                              {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, body + n},
                              {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
            const SECURITY_STATUS status = EncryptMessage(&context, 0, &desc, 0);
            if (status != SEC_E_OK) Fail(status);
            const std::size_t out = b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer;
            // The record is written where it was laid out; it must be one piece there.
            if (b[0].cbBuffer != sizes_.cbHeader || b[1].pvBuffer != body ||
                b[2].pvBuffer != body + b[1].cbBuffer)
                Fail(SEC_E_INTERNAL_ERROR);
            // A record shorter than its room: the next one follows it directly.
            filled += out;
            data += n;
            size -= n;
        }
        transport.Send(output_.data(), filled);
    }
}

void TlsStream::Shutdown(Transport& transport) {
    if (!context_.Valid()) return;
    CtxtHandle context = context_.Get().Handle;
    DWORD shutdown = SCHANNEL_SHUTDOWN;
    SecBuffer in{sizeof shutdown, SECBUFFER_TOKEN, &shutdown};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &in};
    if (ApplyControlToken(&context, &inDesc) != SEC_E_OK) return;
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    DWORD attributes = 0;
    CredHandle credentials = credentials_->Handle();
    const SECURITY_STATUS status =
        InitializeSecurityContextW(&credentials, &context, nullptr, kContextFlags, 0, 0, nullptr, 0,
                                   nullptr, &outDesc, &attributes, nullptr);
    const ContextBuffer alert(out.pvBuffer);
    if ((status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) && out.cbBuffer > 0 &&
        alert.Valid())
        transport.Send(static_cast<const char*>(alert.Get()), out.cbBuffer);
}

} // namespace net
