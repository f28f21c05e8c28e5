/*
 * Speaks FTP over one control connection that Connect opens, optionally raises to TLS with a
 * pinned key, and logs in on; commands pass through CheckArgument, SendLine, ReadReply and Check
 * on that connection. A transfer opens a data connection through OpenData, either passive to the
 * control connection's own peer or active through PORT. It protects that connection when the
 * control connection protects data, streams it in Receive or Put, and ends with ReadFinalReply. A
 * failure that leaves the reply state unknown closes the control connection, so later commands
 * raise EFtpConnectionClosed. List fills the stored listing that DirectoryListing and
 * TakeDirectoryListing then hand out.
 */
#include "ftp/FtpClient.h"

#include <algorithm>
#include <utility>

#include "ftp/FtpControl.h"
#include "ftp/FtpDataConnection.h"
#include "util/FileSystem.h"
#include "util/pres.h"

using net::kChunk;

namespace {

constexpr int kHostCloseWaitMs = 50; // how long a refused HOST may take to close

// The error code is read first, before the message strings are built, so that no call made while
// composing the text can replace it.
[[noreturn]] void ThrowFileError(const wchar_t* what, const std::wstring& path) {
    DWORD e = GetLastError();
    throw EInOutError(std::wstring(L"cannot ") + what + L" file " + path + L": " +
                      SystemErrorMessage(e, L""));
}

// Loops until every byte is written, since WriteFile may write less than asked; a call that
// reports zero bytes written counts as a failure, so the loop cannot spin without progress.
void WriteAll(const FileHandle& f, const std::wstring& path, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(f.Get(), data, static_cast<DWORD>(size), &written, nullptr) || written == 0)
            ThrowFileError(L"write", path);
        data += written;
        size -= written;
    }
}

// The argument of PORT: the address (network order) and the port as six numbers.
std::wstring PortArgument(std::uint32_t address, std::uint16_t port) {
    // The address's bytes are taken in memory order, which for a network-order address is the
    // dotted order; the port is split into its high and low byte, so port 5001 gives "19,137" (19
    // × 256 + 137).
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return std::to_wstring(b[0]) + L"," + std::to_wstring(b[1]) + L"," + std::to_wstring(b[2]) +
           L"," + std::to_wstring(b[3]) + L"," + std::to_wstring(port >> 8) + L"," +
           std::to_wstring(port & 0xFF);
}

} // namespace

// Counts nested work of one mode in the client's shared Work record: only the outermost scope
// resets the position, sets the maximum and calls OnWorkBegin, and every scope lowers the level
// again on leaving.
class FtpClient::WorkScope {
public:
    WorkScope(FtpClient& client, WorkMode mode, std::int64_t max)
        : client_(client), work_(client.work_[mode]), mode_(mode) {
        if (++work_.level == 1) {
            work_.position = 0;
            work_.max = max;
            if (client_.OnWorkBegin) client_.OnWorkBegin(client_, mode_, max);
        }
    }
    ~WorkScope() { --work_.level; }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;
    // Reports the running total since the outermost scope began, not the count just added.
    void Advance(std::int64_t count) {
        work_.position += count;
        if (client_.OnWork) client_.OnWork(client_, mode_, work_.position);
    }

private:
    FtpClient& client_;
    Work& work_;
    WorkMode mode_;
};

const wchar_t* const FtpClient::ClientIdentification = L"korekta 1.0";

FtpClient::FtpClient() {
    net::StartWinsock();
}

FtpClient::~FtpClient() = default;

bool FtpClient::Connected() const {
    return control_ && control_->IsOpen();
}

// ---- Commands: the argument check, then the line protocol -----------------------------------

void FtpClient::CheckArgument(const std::wstring& verb, const std::wstring& argument) const {
    // An argument without CR or LF passes untouched; the password is never echoed into the error
    // text, other arguments are shown quoted with their line breaks made visible.
    if (!HasLineBreak(argument)) return;
    std::wstring shown = verb == L"PASS" ? std::wstring(L"(the password)")
                                         : L"\"" + ShowLineBreaks(argument) + L"\"";
    throw EFtpArgumentError(L"The argument of " + verb + L" " + shown +
                            L" contains a line break (CR or LF); the command was not sent.");
}

void FtpClient::CloseControl() {
    control_.reset();
}

// A negative timeout means ReadTimeout; the argument is checked before the connection, so a bad
// argument raises EFtpArgumentError even when not connected.
void FtpClient::SendLine(const std::wstring& verb, const std::wstring& argument, int timeoutMs) {
    CheckArgument(verb, argument);
    if (!Connected()) throw EFtpConnectionClosed(L"Not connected.");
    control_->SendLine(argument.empty() ? verb : verb + L" " + argument, encoding_,
                       timeoutMs < 0 ? ReadTimeout : timeoutMs);
}

// Every reply read is also kept as lastReply_.
FtpReply FtpClient::ReadReply(int timeoutMs) {
    if (!Connected()) throw EFtpConnectionClosed(L"Not connected.");
    return lastReply_ = control_->ReadReply(encoding_, timeoutMs, MaxReplySize);
}

// Uses control_ directly: callers reach it only after ReadReply has confirmed the connection is
// open.
FtpReply FtpClient::Check(FtpReply reply, std::initializer_list<int> accepted) {
    return control_->Check(std::move(reply), accepted);
}

FtpReply FtpClient::SendCmd(const std::wstring& verb, const std::wstring& argument,
                            std::initializer_list<int> accepted) {
    SendLine(verb, argument);
    return Check(ReadReply(ReadTimeout), accepted);
}

// ---- Connect, login, disconnect ----------------------------------------------------------

std::wstring FtpClient::TypeArgument() const {
    return TransferType == ftBinary ? L"I" : L"A";
}

// ConnectOnce returns false only when it sent HOST and the server closed on it; the second
// attempt, without HOST, either succeeds or raises.
void FtpClient::Connect() {
    if (Connected()) throw Error(L"Already connected.");
    if (Host.empty()) throw Error(L"A Host is required");
    // A server that closes the connection on HOST is tried once more without it.
    if (!ConnectOnce(UseHOST)) ConnectOnce(false);
}

// All four login arguments and the TLS pin are checked before any socket is opened, so a malformed
// value fails without network traffic.
bool FtpClient::ConnectOnce(bool sendHost) {
    CheckArgument(L"HOST", Host);
    CheckArgument(L"USER", Username);
    CheckArgument(L"PASS", Password);
    CheckArgument(L"ACCT", Account);

    std::optional<KeyHash> pin;
    if (UseTLS != FtpTls::Off && !TlsPin.empty()) {
        pin = ParseKeyPin(TlsPin);
        if (!pin)
            throw EFtpTlsError(L"Przypięty klucz serwera FTP musi być zapisany jako 64 cyfry "
                               L"szesnastkowe; połączenie nie zostało nawiązane.");
    }

    // The host is resolved once; the control connection keeps that address so passive data
    // connections go to the same peer.
    const std::uint32_t address = net::Resolve(Host);
    control_ = std::make_unique<FtpControlConnection>(net::ConnectTo(address, Port, ConnectTimeout),
                                                      address, Host, net::TlsPeerCheck{Host, pin});
    // Everything learned from a previous connection is cleared: the control encoding starts as
    // eight-bit until UTF8 is negotiated, and the capabilities, descriptions and listing state
    // start empty.
    encoding_ = FtpControlEncoding::EightBit;
    greeting_ = loginMsg_ = FtpReply{};
    serverDesc_.clear();
    systemDesc_.clear();
    capabilities_.clear();
    canUseMLS_ = false;
    listingEntries_ = 0;
    items_ = {};
    listingIsMlsd_ = false;
    listingFault_.clear();

    bool greeted = false;
    try {
        FtpReply r = ReadReply(ReadTimeout);
        // One preliminary 1xx reply before the greeting is skipped; the reply after it must then
        // be 220.
        if (r.Code >= 100 && r.Code < 200) r = ReadReply(ReadTimeout);
        greeting_ = Check(std::move(r), {220});
        serverDesc_ = greeting_.FirstLine();
        greeted = true;

        // Closing here and returning false leaves the retry without HOST to Connect.
        if (sendHost && HostClosesConnection()) {
            CloseControl();
            return false;
        }
        // Nothing that names the user goes out before TLS is up.
        if (UseTLS != FtpTls::Off) StartTls();
        if (AutoLogin) Login();

        // SYST accepts any reply; 500 is recorded as "Unknown", anything else by its first line.
        FtpReply s = SendCmd(L"SYST", L"", {});
        systemDesc_ = s.Code == 500 ? std::wstring(L"Unknown") : s.FirstLine();

        static const wchar_t* const zoneServers[] = {L"Serv-U ", L"BPFTP Server ",
                                                     L"TitanFTP server ", L"Titan FTP Server "};
        // SITE ZONE is sent when the SITE capabilities list ZONE or the greeting starts with one
        // of the listed server names; its reply code is not checked.
        bool zone = FtpSiteSupports(capabilities_, L"ZONE");
        for (const wchar_t* prefix : zoneServers)
            if (serverDesc_.rfind(prefix, 0) == 0) zone = true;
        if (zone) SendCmd(L"SITE", L"ZONE", {});

        SendCmd(L"TYPE", TypeArgument(), {200});
    } catch (...) {
        if (greeted)
            Disconnect();
        else
            CloseControl();
        throw;
    }
    return true;
}

// True when the server dropped the connection in answer to HOST: either the command itself found
// the connection closed or lost, or no 220 came, nothing else is waiting to be read and the peer
// closes within kHostCloseWaitMs. Other socket errors are raised.
bool FtpClient::HostClosesConnection() {
    try {
        const FtpReply h = SendCmd(L"HOST", Host, {});
        // Any reply on a connection that stays open is no failure.
        return h.Code != 220 && !control_->HasUnreadInput() &&
               control_->PeerClosed(kHostCloseWaitMs);
    } catch (const EFtpConnectionClosed&) {
        return true;
    } catch (const ESocketError& e) {
        if (!net::IsConnectionLost(e.ErrorCode())) throw;
        return true;
    }
}

// Always raises: callers rely on it not returning.
void FtpClient::FailTls(const std::wstring& text) {
    // The TLS state is unknown now: the connection is closed without another word.
    CloseControl();
    throw EFtpTlsError(text);
}

// The order is fixed: AUTH TLS, a check that nothing arrived before the handshake, the handshake,
// PBSZ 0, PROT P, and only then are data connections marked for protection. A refusal of AUTH or
// PROT leaves a connection in a known state, so it is closed with QUIT; a failure during the
// handshake closes it without a word.
void FtpClient::StartTls() {
    const std::wstring closed =
        L" Połączenie zostało zamknięte przed wysłaniem nazwy użytkownika i hasła.";
    const FtpReply auth = SendCmd(L"AUTH", L"TLS", {});
    if (auth.Code != 234) {
        Disconnect();
        throw EFtpTlsError(
            L"Serwer FTP " + Host + L" nie oferuje szyfrowania TLS (na AUTH TLS odpowiedział: " +
            std::to_wstring(auth.Code) + L" " + FtpReasonText(auth.FirstLine()) + L")." + closed);
    }
    // Bytes that came after 234 and before the handshake were not protected: they could
    // be a reply someone slipped in on the way.
    if (control_->HasUnreadInput())
        FailTls(L"Nie udało się nawiązać połączenia TLS z serwerem FTP " + Host +
                L": serwer przysłał dane przed wymianą TLS." + closed);
    try {
        // The handshake as a whole is bounded like one reply.
        control_->StartTls(ReadTimeout);
    } catch (const net::ETlsFailure& e) {
        // A pin mismatch and an untrusted certificate get their own texts; every other TLS failure
        // is described by HandshakeFailure.
        if (e.What() == net::ETlsFailure::Kind::PinMismatch)
            FailTls(L"Certyfikat serwera FTP " + Host + L" nie zawiera przypiętego klucza (" +
                    FtpReasonText(e.Reason()) + L")." + closed);
        if (e.What() == net::ETlsFailure::Kind::Untrusted)
            FailTls(L"Certyfikat serwera FTP " + Host + L" nie jest zaufany dla tej nazwy: " +
                    FtpReasonText(e.Reason()) + L"." + closed);
        FailTls(L"Nie udało się nawiązać połączenia TLS z serwerem FTP " + Host + L": " +
                HandshakeFailure() + L"." + closed);
    } catch (const Error&) {
        FailTls(L"Nie udało się nawiązać połączenia TLS z serwerem FTP " + Host + L": " +
                HandshakeFailure() + L"." + closed);
    }
    // PBSZ must be answered with 200; PROT is accepted with any code and judged below, so its
    // refusal gets its own text.
    SendCmd(L"PBSZ", L"0", {200});
    const FtpReply prot = SendCmd(L"PROT", L"P", {});
    if (prot.Code != 200) {
        Disconnect();
        throw EFtpTlsError(L"Serwer FTP " + Host +
                           L" nie zgodził się szyfrować połączeń danych (na PROT P odpowiedział: " +
                           std::to_wstring(prot.Code) + L" " + FtpReasonText(prot.FirstLine()) +
                           L")." + closed);
    }
    control_->ProtectDataConnections();
}

// Must be called while an exception is being handled: it rethrows the current one to name it. With
// ReadTimeout 15000 a timeout reads "15 s", with 1500 it reads "1500 ms".
std::wstring FtpClient::HandshakeFailure() const {
    try {
        throw;
    } catch (const net::ETlsFailure& e) {
        return FtpReasonText(e.Reason());
    } catch (const EFtpTimeout&) {
        return L"wymiana TLS nie zakończyła się w ciągu " +
               (ReadTimeout % 1000 == 0 ? std::to_wstring(ReadTimeout / 1000) + L" s"
                                        : std::to_wstring(ReadTimeout) + L" ms");
    } catch (const ESocketError& e) {
        // A reset is the same drop as an orderly close, seen a moment later.
        if (net::IsConnectionLost(e.ErrorCode()))
            return L"serwer zamknął połączenie w trakcie wymiany TLS";
        return FtpReasonText(e.Message());
    } catch (const Error& e) {
        return FtpReasonText(e.Message());
    }
}

// The data connection uses the control connection's credentials and peer check; any failure closes
// both connections through FailTls.
void FtpClient::ProtectData(FtpDataConnection& data) {
    try {
        // The handshake as a whole is bounded like one reply, as the control connection's.
        data.Protect(control_->Credentials(), control_->PeerCheck(), ReadTimeout);
    } catch (const Error&) {
        data.Close();
        FailTls(L"Nie udało się zabezpieczyć połączenia danych z serwerem FTP " + Host + L": " +
                HandshakeFailure() + L". Połączenie zostało zamknięte.");
    }
}

// USER may log in at once (230, 232) or ask for PASS (331); PASS may ask for an account (332),
// which fails with the reply when Account is empty.
void FtpClient::Login() {
    FtpReply r = SendCmd(L"USER", Username, {230, 232, 331});
    if (r.Code == 331) r = SendCmd(L"PASS", Password, {230, 332});
    if (r.Code == 332) {
        if (Account.empty()) throw EFtpReplyError(r);
        r = SendCmd(L"ACCT", Account, {202, 230, 500});
    }
    loginMsg_ = r;

    if (AutoIssueFEAT) {
        FtpReply f = SendCmd(L"FEAT", L"", {});
        // Only 211 and 221 replies with more than two lines count: the first and last lines are
        // dropped and the lines between are the capabilities.
        if ((f.Code == 211 || f.Code == 221) && f.Text.size() > 2)
            capabilities_.assign(f.Text.begin() + 1, f.Text.end() - 1);
        canUseMLS_ = FtpSupports(capabilities_, L"MLSD") || FtpSupports(capabilities_, L"MLST");
        if (FtpSupports(capabilities_, L"CLNT")) SendCmd(L"CLNT", ClientIdentification, {});
        // UTF-8 is used only when the server advertises UTF8 and accepts OPTS UTF8 ON with a 2xx,
        // or else OPTS UTF-8 NLST with 200; otherwise the encoding stays eight-bit.
        if (FtpSupports(capabilities_, L"UTF8")) {
            FtpReply o = SendCmd(L"OPTS", L"UTF8 ON", {});
            if (o.Code >= 200 && o.Code < 300) {
                encoding_ = FtpControlEncoding::Utf8;
            } else if (SendCmd(L"OPTS", L"UTF-8 NLST", {}).Code == 200) {
                encoding_ = FtpControlEncoding::Utf8;
            }
        }
    }
    // TYPE is sent again after login, so the transfer type holds for the logged-in session.
    SendCmd(L"TYPE", TypeArgument(), {200});
}

// Does nothing when not connected; otherwise the control connection is closed whatever happens to
// QUIT.
void FtpClient::Disconnect() {
    if (!Connected()) return;
    try {
        // QUIT and its reply within QuitWaitMs in all, whatever the server sends meanwhile.
        const net::Deadline deadline(QuitWaitMs);
        SendLine(L"QUIT", L"", QuitWaitMs);
        const int left = deadline.Left();
        // The reply is read only with time left, so a slow server cannot stretch the wait beyond
        // QuitWaitMs.
        if (Connected() && left > 0) ReadReply(left);
        // Over TLS the closing alert, within what is left of the same wait.
        if (Connected()) control_->SendClosingAlert(net::Deadline(std::max(deadline.Left(), 1)));
    } catch (...) {
        // Leaving is all that matters here.
    }
    CloseControl();
}

// ---- Simple commands -----------------------------------------------------------------------

void FtpClient::ChangeDir(const std::wstring& folder) {
    SendCmd(L"CWD", folder, {200, 250, 257});
}

void FtpClient::MakeDir(const std::wstring& folder) {
    SendCmd(L"MKD", folder, {257});
}

// SIZE is always asked in TYPE I; in ASCII mode the type is switched for it and set back to A
// afterwards.
std::int64_t FtpClient::Size(const std::wstring& path) {
    CheckArgument(L"SIZE", path);
    bool ascii = TransferType != ftBinary;
    if (ascii) SendCmd(L"TYPE", L"I", {200});
    FtpReply r = SendCmd(L"SIZE", path, {});
    if (ascii) SendCmd(L"TYPE", L"A", {200});
    return ParseSizeReply(r);
}

// ---- Data connections ----------------------------------------------------------------------

std::uint16_t FtpClient::PassivePort(const std::wstring& transferLine) {
    // PRET, when advertised, tells the server the coming transfer line before PASV.
    if (FtpSupports(capabilities_, L"PRET")) SendCmd(L"PRET", transferLine, {});
    FtpReply r = SendCmd(L"PASV", L"", {227});
    auto port = ParsePasvPort(r.FirstLine());
    if (!port) throw Error(L"Invalid PASV reply: " + r.FirstLine());
    return *port;
}

// Only the port of the PASV reply is used. A failed connect or setup closes the control connection
// before the exception goes on.
FtpDataConnection FtpClient::ConnectPassive(std::uint16_t port) {
    try {
        // The data connection goes where the control connection goes, whatever address the
        // reply names: a server, or whoever speaks for it, cannot send the client to another
        // host of the customer's network.
        FtpDataConnection data(net::ConnectTo(control_->Peer(), port, ConnectTimeout));
        data.Limit(TransferTimeout);
        return data;
    } catch (...) {
        // The server waits on a connection that never came: its reply state is unknown.
        CloseControl();
        throw;
    }
}

// Passive fetch connects before sending the command and accepts 450 as "not available"; passive
// store sends the command first, connects, then reads a 110, 125 or 150. Active mode listens,
// sends PORT and the command, then waits ListenTimeout for the server to connect; a failed accept
// closes the control connection.
FtpReply FtpClient::OpenData(Direction direction, const std::wstring& verb,
                             const std::wstring& argument, FtpDataConnection& data) {
    if (Passive) {
        const std::uint16_t port = PassivePort(argument.empty() ? verb : verb + L" " + argument);
        if (direction == Direction::Fetch) {
            // The transfer command is not sent when the data connection cannot be opened.
            data = ConnectPassive(port);
            return SendCmd(verb, argument, {125, 150, 154, 450});
        }
        SendLine(verb, argument);
        data = ConnectPassive(port);
        return Check(ReadReply(ReadTimeout), {110, 125, 150});
    }
    std::uint16_t port = 0;
    const net::Socket listener =
        net::Listen(control_->Local(), DataPort, DataPortMin, DataPortMax, port);
    SendCmd(L"PORT", PortArgument(control_->Local(), port), {200});
    const FtpReply r = direction == Direction::Fetch ? SendCmd(verb, argument, {125, 150, 154})
                                                     : SendCmd(verb, argument, {125, 150});
    try {
        data = FtpDataConnection(net::AcceptWithin(listener, ListenTimeout));
        data.Limit(TransferTimeout);
    } catch (...) {
        FailTransfer();
        throw;
    }
    return r;
}

// RETR gets a text naming the announced size and the file; any other verb is described as a
// listing.
EFtpTooLarge FtpClient::TooLarge(const std::wstring& verb, const std::wstring& argument,
                                 std::int64_t limit, std::int64_t received) {
    std::wstring text = verb == L"RETR"
                            ? L"The server sent more than the " + std::to_wstring(limit) +
                                  L" bytes it announced for " + argument + L" (" +
                                  std::to_wstring(received) +
                                  L" bytes received); the transfer was stopped."
                            : L"The folder listing is longer than " + std::to_wstring(limit) +
                                  L" bytes; the transfer was stopped.";
    return EFtpTooLarge(text, limit, received);
}

void FtpClient::FailTransfer() {
    // Where the transfer broke off, the final reply cannot be told from later ones.
    CloseControl();
}

// Must be called while handling an exception: TLS failures of the data connection become
// EFtpTlsError with the control connection closed; any other exception is rethrown after the
// control connection is closed.
void FtpClient::FailDataTransfer(FtpDataConnection& data) {
    data.Close();
    try {
        throw;
    } catch (const net::ETlsFailure& e) {
        FailTls(L"Połączenie danych z serwerem FTP " + Host + L" zostało przerwane: " +
                FtpReasonText(e.Reason()) + L". Połączenie zostało zamknięte.");
    } catch (...) {
        FailTransfer();
        throw;
    }
}

// Only a transfer code below 300 has a final reply to wait for.
void FtpClient::ReadFinalReply(int transferCode) {
    if (transferCode >= 300) return;
    const FtpReply r = ReadReply(ReadTimeout);
    // 522: the server refused the protected data connection after its handshake (vsftpd
    // does so when the connection did not resume the control connection's TLS session).
    if (r.Code == 522 && control_->ProtectsDataConnections())
        FailTls(L"Nie udało się zabezpieczyć połączenia danych z serwerem FTP " + Host +
                L": serwer je odrzucił (odpowiedział: 522 " + FtpReasonText(r.FirstLine()) +
                L"). Połączenie zostało zamknięte.");
    // 226, 225 and 250 all mean the transfer ended well; anything else raises through Check.
    Check(r, {226, 225, 250});
}

// Returns false without data when the server answers the fetch with 450. A positive restart sends
// REST first and counts toward the limit, so the limit covers the whole file; a negative limit
// means none. With limit 100 and restart 0 the first read asks for 101 bytes; if all 101 arrive,
// total reaches 101 and EFtpTooLarge is raised before the sink sees them.
bool FtpClient::Receive(const std::wstring& verb, const std::wstring& argument, const Sink& sink,
                        std::int64_t restart, std::int64_t limit) {
    if (!Connected()) throw EFtpConnectionClosed(L"Not connected.");
    CheckArgument(verb, argument);
    if (restart > 0) SendCmd(L"REST", std::to_wstring(restart), {350});

    FtpDataConnection data;
    const FtpReply r = OpenData(Direction::Fetch, verb, argument, data);
    if (r.Code == 450) return false;
    if (control_->ProtectsDataConnections()) ProtectData(data);
    try {
        // The maximum is 0: the size of a fetch is not known here.
        WorkScope work(*this, wmRead, 0);
        std::unique_ptr<char[]> buffer(new char[kChunk]);
        std::int64_t total = restart;
        for (;;) {
            // Near the limit, one byte more than it allows is asked for: the excess shows
            // with the first byte of it, and the transfer stops there.
            int want = kChunk;
            if (limit >= 0 && limit - total < kChunk)
                want = static_cast<int>(std::max<std::int64_t>(limit - total, 0)) + 1;
            int n = data.Recv(buffer.get(), want);
            if (n == 0) break;
            total += n;
            if (limit >= 0 && total > limit) throw TooLarge(verb, argument, limit, total);
            sink(buffer.get(), static_cast<std::size_t>(n));
            work.Advance(n);
        }
    } catch (...) {
        FailDataTransfer(data);
    }
    // The data side is finished before the final reply is read from the control connection.
    data.EndReceiving();
    ReadFinalReply(r.Code);
    return true;
}

// ---- Transfers ---------------------------------------------------------------------------

void FtpClient::Get(const std::wstring& remotePath, const std::wstring& localFile,
                    bool canOverwrite, bool resume, std::int64_t maxSize) {
    CheckArgument(L"RETR", remotePath);
    if (!Connected()) throw EFtpConnectionClosed(L"Not connected.");
    // Nothing is written through a link, whatever the flags: a link is an entry of its own.
    if ((!canOverwrite && !resume && EntryExists(localFile)) || IsLink(localFile))
        throw EFtpDestinationExists();
    // A new file is made only where no entry is, in the same step as the test: an entry that
    // appeared since the test above is refused the same way.
    const DWORD disposition = resume ? OPEN_ALWAYS : canOverwrite ? CREATE_ALWAYS : CREATE_NEW;
    // Others may read the file while it is written, but not write it.
    FileHandle file(CreateFileW(localFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        // A CREATE_NEW that lost the race to an entry made since the test is reported as
        // EFtpDestinationExists, like the test above.
        if (disposition == CREATE_NEW &&
            (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS))
            throw EFtpDestinationExists();
        // The error is set back so ThrowFileError reads the creation's code.
        SetLastError(error);
        ThrowFileError(L"create", localFile);
    }
    std::int64_t restart = 0;
    // Resuming appends: the restart offset is the file's current size, so a 4096-byte part sends
    // REST 4096 and writing continues at its end.
    if (resume) {
        LARGE_INTEGER size{}, zero{};
        GetFileSizeEx(file.Get(), &size);
        SetFilePointerEx(file.Get(), zero, nullptr, FILE_END);
        restart = size.QuadPart;
    }
    try {
        Receive(
            L"RETR", remotePath,
            [&](const char* data, std::size_t size) { WriteAll(file, localFile, data, size); },
            restart, maxSize);
    } catch (const EFtpTlsError&) {
        // A protected fetch that did not end with the server's closing alert (or was never
        // protected) keeps nothing: the part received cannot pass for the file.
        if (!resume) {
            file.Close();
            DeleteFileW(localFile.c_str());
        }
        // Other failures leave the part received on disk.
        throw;
    }
}

void FtpClient::Put(const std::wstring& localFile, const std::wstring& remotePath, bool append,
                    std::int64_t startPos) {
    // An empty remote path uses the local file's name.
    std::wstring remote = remotePath.empty() ? ExtractFileName(localFile) : remotePath;
    if (remote.empty()) throw Error(L"The destination filename can not be empty");
    std::wstring verb = append ? L"APPE" : L"STOR";
    CheckArgument(verb, remote);
    if (!Connected()) throw EFtpConnectionClosed(L"Not connected.");
    const FileHandle file(CreateFileW(localFile.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) ThrowFileError(L"open", localFile);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) ThrowFileError(L"read", localFile);
    // REST is sent for any non-negative start, zero included, and reading starts there.
    if (startPos >= 0) {
        SendCmd(L"REST", std::to_wstring(startPos), {350});
        LARGE_INTEGER at{};
        at.QuadPart = startPos;
        SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN);
    }

    FtpDataConnection data;
    const FtpReply r = OpenData(Direction::Store, verb, remote, data);
    if (control_->ProtectsDataConnections()) ProtectData(data);
    try {
        // Progress runs against the local file's whole size, even when starting at startPos.
        WorkScope work(*this, wmWrite, size.QuadPart);
        std::unique_ptr<char[]> buffer(new char[kChunk]);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file.Get(), buffer.get(), kChunk, &got, nullptr))
                ThrowFileError(L"read", localFile);
            if (got == 0) break;
            try {
                data.Send(buffer.get(), got);
            } catch (const ESocketError& e) {
                if (e.ErrorCode() == WSAENOTSOCK) break;
                throw;
            }
            work.Advance(got);
        }
    } catch (...) {
        FailDataTransfer(data);
    }
    data.EndSending();
    ReadFinalReply(r.Code);
}

// The previous results are cleared first, so a failed listing leaves none behind.
void FtpClient::List() {
    if (!Connected()) throw EFtpConnectionClosed(L"Not connected.");
    listingEntries_ = 0;
    items_ = {}; // the previous listing's memory is given back before the next one comes
    listingIsMlsd_ = false;
    listingFault_.clear();
    const bool mlsd = UseMLIS && canUseMLS_;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FtpListingReader reader(
        mlsd ? FtpListingReader::Format::Mlsd : FtpListingReader::Format::List, encoding_,
        FtpListDate{now.wYear, now.wMonth},
        {static_cast<std::size_t>(MaxListingSize), MaxListingEntries, MaxListLineBytes});
    // Reports the entry limit and the count the reader reached when it refused more.
    const auto tooMany = [&reader] {
        return EFtpTooLarge(L"The folder listing has more than " +
                                std::to_wstring(MaxListingEntries) +
                                L" entries; the transfer was stopped.",
                            static_cast<std::int64_t>(MaxListingEntries),
                            static_cast<std::int64_t>(reader.Entries()));
    };
    const Sink sink = [&](const char* data, std::size_t size) {
        if (!reader.Feed(data, size)) throw tooMany();
    };
    // LIST is asked for in TYPE A; the type is set back afterwards.
    const bool binary = !mlsd && TransferType == ftBinary;
    if (binary) SendCmd(L"TYPE", L"A", {200});
    try {
        Receive(mlsd ? L"MLSD" : L"LIST", L"", sink, 0, MaxListingSize);
    } catch (...) {
        // The type is restored only while the connection survives; a failure of this attempt is
        // swallowed.
        if (binary && Connected()) {
            try {
                SendCmd(L"TYPE", L"I", {200});
            } catch (...) {
                // The listing's own failure is the one to report.
            }
        }
        throw;
    }
    if (binary) SendCmd(L"TYPE", L"I", {200});
    // Finish can still refuse the last entry, and that too counts as too many.
    if (!reader.Finish()) throw tooMany();
    // An unreadable listing is not raised here: the fault is kept and raised by DirectoryListing.
    if (reader.Unreadable()) listingFault_ = L"No FTP list parsers have been registered.";
    items_ = reader.TakeItems();
    listingEntries_ = reader.Entries();
    listingIsMlsd_ = mlsd;
}

// Raises the kept fault of the last List, then checks every name again on each call, before
// handing out the stored items.
const std::vector<FtpListItem>& FtpClient::DirectoryListing() {
    if (!listingFault_.empty()) throw Error(listingFault_);
    // A name is handed on only as the server wrote it, whole: a CR, LF or NUL in it could
    // end or split a command or a path made from it.
    for (const FtpListItem& item : items_)
        if (!IsAcceptableListName(item.FileName))
            throw Error(
                L"Invalid folder listing from the FTP server: the name \"" +
                ShowLineBreaks(ReplaceAll(item.FileName, std::wstring(1, L'\0'), L"<NUL>")) +
                L"\" contains CR, LF or NUL.");
    return items_;
}

// Checks the listing as DirectoryListing does, then moves the items out; afterwards the stored
// listing is empty.
std::vector<FtpListItem> FtpClient::TakeDirectoryListing() {
    DirectoryListing();
    std::vector<FtpListItem> items = std::move(items_);
    items_ = {};
    listingEntries_ = 0;
    return items;
}
