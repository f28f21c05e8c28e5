#pragma once
// The FTP client session (the class of the windows' IdFTP1): connect and log in, change
// and make folders, ask sizes, fetch, store and list, on blocking Winsock sockets. Every
// operation runs on the calling thread and reports failure by throwing an Error.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FtpErrors.h"
#include "ftp/FtpListing.h"
#include "ftp/FtpProtocol.h"

enum FtpTransferType { ftASCII, ftBinary };
// FTP over TLS (explicit, AUTH TLS): off, the plain session; required, no user name or
// password before TLS is up, and every data connection protected, with no fallback.
enum class FtpTls { Off, Required };
enum WorkMode { wmRead, wmWrite };

class FtpControlConnection;
class FtpDataConnection;

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // ---- Settings (they survive disconnection) ----
    std::wstring Host;
    std::uint16_t Port = 21;
    std::wstring Username;
    std::wstring Password;
    std::wstring Account;
    bool Passive = false;
    FtpTransferType TransferType = ftASCII;
    int ConnectTimeout = 0;    // ms, 0: the platform's own limit
    int ReadTimeout = 60000;   // ms for each control reply as a whole, 0: no limit
    int ListenTimeout = 10000; // ms to accept the server's active data connection
    int TransferTimeout = 0;   // ms for each data receive or send, 0: no limit
    bool UseHOST = true;
    bool AutoLogin = true;
    bool AutoIssueFEAT = true;
    bool UseMLIS = true;
    std::uint16_t DataPort = 0; // active mode listening port, 0: any free port
    std::uint16_t DataPortMin = 0;
    std::uint16_t DataPortMax = 0;
    FtpTls UseTLS = FtpTls::Off;
    // The SHA-256 of the server's DER SubjectPublicKeyInfo, as 64 hexadecimal digits; empty:
    // the system's chain validation and the host name check instead.
    std::string TlsPin;

    // Progress of data transfers (see Get, Put, List); never fired for control traffic.
    std::function<void(FtpClient& sender, WorkMode mode, std::int64_t countMax)> OnWorkBegin;
    std::function<void(FtpClient& sender, WorkMode mode, std::int64_t count)> OnWork;

    // The most bytes a control reply may have (all its lines), and a folder listing.
    static constexpr std::size_t MaxReplySize = std::size_t{1} << 20;
    static constexpr std::int64_t MaxListingSize = std::int64_t{64} << 20;
    // The most entries (non-empty lines) a folder listing may have. Each entry costs memory
    // beyond its bytes (an item and its texts, a few hundred bytes at most on the 32-bit
    // build), so the byte limit alone would let tens of millions of short lines through:
    // with both, a listing's peak stays far below 256 MiB.
    static constexpr std::size_t MaxListingEntries = 100000;
    // The longest LIST line that is read as an entry: a file name holds at most 255
    // characters, 1020 bytes in UTF-8, and the other fields of a line are short. A longer
    // line is in neither format, and no copy of it is made.
    static constexpr std::size_t MaxListLineBytes = 4096;
    // How long Disconnect waits for the QUIT reply, in all.
    static constexpr int QuitWaitMs = 100;

    // ---- Operations ----
    // Connects, greets, sends HOST, with UseTLS AUTH TLS, the handshake and the certificate
    // check, PBSZ 0 and PROT P; logs in (USER/PASS/ACCT, FEAT, CLNT, OPTS UTF8), SYST, SITE
    // ZONE where the server wants it, TYPE. On failure the client is disconnected.
    void Connect();
    bool Connected() const;
    // QUIT (its reply read if it comes within QuitWaitMs in all), over TLS then the closing
    // alert, then the socket is closed.
    void Disconnect();

    void ChangeDir(const std::wstring& folder); // CWD: 200, 250, 257
    void MakeDir(const std::wstring& folder);   // MKD: 257
    // SIZE (TYPE I around it for ASCII); -1 when refused or not a number.
    std::int64_t Size(const std::wstring& path);
    // RETR into a new local file ("Destination file already exists." otherwise, unless
    // canOverwrite); resume continues a partial local file with REST. maxSize >= 0 is the
    // size the server announced: the fetch fails with EFtpTooLarge as soon as the local
    // file would grow past it. A protected fetch whose data connection ends without the
    // server's closing alert fails (EFtpTlsError), and then, as after any failure of the
    // protection, no local file is left unless it was resumed.
    void Get(const std::wstring& remotePath, const std::wstring& localFile,
             bool canOverwrite = false, bool resume = false, std::int64_t maxSize = -1);
    // STOR of the whole local file (APPE when append; REST and a seek when startPos >= 0).
    void Put(const std::wstring& localFile, const std::wstring& remotePath = L"",
             bool append = false, std::int64_t startPos = -1);
    // MLSD when the server offers it (and UseMLIS), LIST otherwise; the folder is the
    // current one. A listing longer than MaxListingSize or with more than MaxListingEntries
    // entries fails with EFtpTooLarge as soon as the excess arrives. MLSD lines are parsed
    // as they arrive; no line is kept.
    void List();
    // The items of the last listing. LIST lines are read in the Unix ("ls -l") or the DOS
    // (IIS) format; a line in neither raises "No FTP list parsers have been registered.". A
    // name with CR, LF or NUL fails the whole listing.
    const std::vector<FtpListItem>& DirectoryListing();
    // The items of the last listing handed over (as DirectoryListing), the listing left
    // empty: the caller moves the names on without a copy of them all.
    std::vector<FtpListItem> TakeDirectoryListing();

    // Sends any command and checks its reply (an empty list accepts every reply).
    FtpReply SendCmd(const std::wstring& verb, const std::wstring& argument,
                     std::initializer_list<int> accepted);

    // ---- What the last connection learnt ----
    const FtpReply& Greeting() const { return greeting_; }
    const std::wstring& ServerDesc() const { return serverDesc_; }
    const std::wstring& SystemDesc() const { return systemDesc_; }
    const FtpReply& LoginMsg() const { return loginMsg_; }
    const FtpReply& LastReply() const { return lastReply_; }
    const std::vector<std::wstring>& Capabilities() const { return capabilities_; }
    bool CanUseMLS() const { return canUseMLS_; }
    bool UsesUtf8() const { return encoding_ == FtpControlEncoding::Utf8; }
    // The number of entries of the last listing and whether they came from MLSD.
    std::size_t ListingEntries() const { return listingEntries_; }
    bool ListingIsMlsd() const { return listingIsMlsd_; }

    // The identification sent with CLNT.
    static const wchar_t* const ClientIdentification;

private:
    struct Work {
        int level = 0;
        std::int64_t max = 0;
        std::int64_t position = 0;
    };
    class WorkScope;
    enum class Direction { Fetch, Store };

    // One connection and login; false when the server closed the connection on HOST (the
    // client is then disconnected, ready to try without it).
    bool ConnectOnce(bool sendHost);
    // Sends HOST; whether the server closed the connection on it.
    bool HostClosesConnection();
    // AUTH TLS, the handshake, the certificate's check, PBSZ 0, PROT P.
    void StartTls();
    // Protects a transfer's data connection, its handshake bounded as a whole by
    // ReadTimeout; EFtpTlsError (control closed) when it cannot.
    void ProtectData(FtpDataConnection& data);
    // Why a handshake failed, as a reason within a sentence; called in the handler of the
    // failure.
    std::wstring HandshakeFailure() const;
    [[noreturn]] void FailTls(const std::wstring& text);
    void Login();
    void CheckArgument(const std::wstring& verb, const std::wstring& argument) const;
    // The session's side of the line protocol (FtpControlConnection): the argument check,
    // then one command line, its send bounded by timeoutMs (ReadTimeout when -1); one whole
    // reply within timeoutMs (0: no limit) and MaxReplySize, kept as LastReply; the check of
    // its code.
    void SendLine(const std::wstring& verb, const std::wstring& argument, int timeoutMs = -1);
    FtpReply ReadReply(int timeoutMs);
    FtpReply Check(FtpReply reply, std::initializer_list<int> accepted);
    void CloseControl();
    std::wstring TypeArgument() const;

    // The data connection of a transfer command, and the command sent with it: passive, the
    // connection to the PASV port (opened before a fetch's command, after a store's);
    // active, a listener announced with PORT whose connection is accepted after the command.
    // Returns the command's reply (a fetch's 450 included: then no data follows).
    FtpReply OpenData(Direction direction, const std::wstring& verb, const std::wstring& argument,
                      FtpDataConnection& data);
    // PRET where offered, PASV; the port its reply names.
    std::uint16_t PassivePort(const std::wstring& transferLine);
    // The passive data connection: to the control connection's peer, at that port.
    FtpDataConnection ConnectPassive(std::uint16_t port);
    using Sink = std::function<void(const char*, std::size_t)>;
    // Runs a fetch-like transfer (RETR, MLSD, LIST) into sink; false when it ended early
    // with a 450 reply (no data). limit >= 0 bounds restart + the bytes received.
    bool Receive(const std::wstring& verb, const std::wstring& argument, const Sink& sink,
                 std::int64_t restart, std::int64_t limit);
    void ReadFinalReply(int transferCode);
    static EFtpTooLarge TooLarge(const std::wstring& verb, const std::wstring& argument,
                                 std::int64_t limit, std::int64_t received);
    void FailTransfer();
    // Called inside the handler of a failure of a transfer's data: closes the data
    // connection, then the control connection as FailTransfer does, and passes the failure
    // on (a TLS failure as the session's EFtpTlsError).
    [[noreturn]] void FailDataTransfer(FtpDataConnection& data);

    std::unique_ptr<FtpControlConnection> control_;
    FtpControlEncoding encoding_ = FtpControlEncoding::EightBit;
    FtpReply greeting_, loginMsg_, lastReply_;
    std::wstring serverDesc_, systemDesc_;
    std::vector<std::wstring> capabilities_;
    bool canUseMLS_ = false;
    std::size_t listingEntries_ = 0;
    bool listingIsMlsd_ = false;
    std::wstring listingFault_; // why the last listing cannot be handed on ("" when it can)
    std::vector<FtpListItem> items_;
    Work work_[2];
};
