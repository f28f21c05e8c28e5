/*
 * Starts, queries and stops FTP servers for tests by talking to a separate server manager. Each
 * request is one JSON line sent over loopback TCP to the port written in the file that
 * KOREKTA_FTP_SERVERS names, and each answer is one tab-separated line. FtpScript gathers rules in
 * order, and Json turns them into the script object that Start embeds in its start request. Every
 * FtpTestServer factory passes through Start, which keeps the manager's id so that Stop, the
 * destructor and move assignment can send the matching stop request. Transcript and OpenSessions
 * read files the server writes into its own folder, while FolderLink and the two path converters
 * bridge the Windows and Linux views of a path.
 */
#include "FtpTestServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <map>
#include <stdexcept>
#include <utility>

namespace {

// Works in two passes: the call with no buffer returns the UTF-8 length, and the second call fills
// a string of exactly that length. Empty input returns at once rather than asking the API about
// zero characters.
std::string Narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// The same two-pass conversion, from UTF-8 to UTF-16, used here for user names and passwords and
// for the Unix-path fallback in WindowsPathOf.
std::wstring Widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Every byte as the character of its value, so that any bytes survive the JSON text.
std::string QuoteBytes(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Builds a JSON array of Quote'd items: the items a and b give ["a","b"], and an empty list gives
// [].
std::string QuoteList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ",";
        out += Quote(items[i]);
    }
    return out + "]";
}

std::string ReadWholeFile(const std::wstring& path, bool* found = nullptr) {
    // Sharing read, write and delete lets this open a file another process still holds open. The
    // found flag tells a missing file apart from an empty one, since both return an empty string.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (found) *found = h != INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        out.append(buf, got);
    CloseHandle(h);
    return out;
}

// One request to the server manager; the answer's fields (or a thrown failure).
std::map<std::string, std::string> AskManager(const std::string& json) {
    // The variable holds a Linux path to a file whose text starts with the manager's port. A
    // missing file reads as empty, atoi then gives 0, and the port check below throws.
    const char* state = getenv("KOREKTA_FTP_SERVERS");
    if (!state || !*state)
        throw std::runtime_error("KOREKTA_FTP_SERVERS is not set: run this test through ctest, "
                                 "whose fixture ftp_servers starts the FTP server manager");
    std::string text = ReadWholeFile(WindowsPathOf(state));
    int port = atoi(text.c_str());
    if (port <= 0)
        throw std::runtime_error(std::string("the FTP server manager is not running (") + state +
                                 ")");
    // Winsock is started once per process, on the first request, through a function-local static.
    static const bool started = [] {
        WSADATA d;
        return WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }();
    (void)started;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        closesocket(s);
        throw std::runtime_error("cannot reach the FTP server manager");
    }
    std::string line = json + "\n";
    send(s, line.data(), static_cast<int>(line.size()), 0);
    std::string answer;
    char buf[4096];
    int n;
    // Reads until the answer holds a newline or the manager closes the connection. One answer line
    // is expected per connection.
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) {
        answer.append(buf, static_cast<std::size_t>(n));
        if (answer.find('\n') != std::string::npos) break;
    }
    closesocket(s);
    // Trailing CR and LF are dropped so the last field carries no line ending.
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    std::vector<std::string> parts;
    // Splits on tabs and keeps empty fields: "OK\tid=3\tport=2121" gives the parts OK, id=3 and
    // port=2121.
    for (;;) {
        std::size_t tab = answer.find('\t', start);
        parts.push_back(
            answer.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    // A first field other than OK is a failure. Its reason is the second field, or the whole
    // answer when there is no second field.
    if (parts.empty() || parts[0] != "OK")
        throw std::runtime_error("FTP server manager: " + (parts.size() > 1 ? parts[1] : answer));
    // Each later field is key=value, split at the first '='. A field without '=' maps its whole
    // text to an empty value, and a repeated key keeps its last value. The example above yields id
    // "3" and port "2121".
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::size_t eq = parts[i].find('=');
        fields[parts[i].substr(0, eq)] = eq == std::string::npos ? "" : parts[i].substr(eq + 1);
    }
    return fields;
}

} // namespace

std::wstring WindowsPathOf(const std::string& unixPath) {
    using ToDos = wchar_t*(CDECL*)(const char*);
    // Under wine, kernel32 exports wine_get_dos_file_name, which is looked up only once. Its
    // result is on the process heap and is freed after being copied. Without it, or when it
    // returns null, the path is put on drive Z: with slashes turned: "/tmp/x" becomes "Z:\tmp\x".
    static auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (toDos) {
        if (wchar_t* p = toDos(unixPath.c_str())) {
            std::wstring out = p;
            HeapFree(GetProcessHeap(), 0, p);
            return out;
        }
    }
    std::wstring out = L"Z:";
    out += Widen(unixPath);
    for (auto& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

std::string UnixPathOf(const std::wstring& windowsPath) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    // This is the reverse lookup through wine_get_unix_file_name, with its result freed in the
    // same way.
    static auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix) {
        if (char* p = toUnix(windowsPath.c_str())) {
            std::string out = p;
            HeapFree(GetProcessHeap(), 0, p);
            return out;
        }
    }
    // Without wine's mapping, only Z: paths can be turned back: "Z:\tmp\x" gives "/tmp/x". A bare
    // "Z:" and any other drive fall through and throw.
    if (windowsPath.size() > 2 && (windowsPath[0] == L'Z' || windowsPath[0] == L'z') &&
        windowsPath[1] == L':') {
        std::string out = Narrow(windowsPath.substr(2));
        for (auto& c : out)
            if (c == '\\') c = '/';
        return out;
    }
    throw std::runtime_error("cannot map a Windows path to a Linux path: " + Narrow(windowsPath));
}

// ---- FtpScript ---------------------------------------------------------------------------

FtpScript::Rule& FtpScript::Add(const std::string& verb, const std::string& action) {
    // Appends a rule and returns a reference into rules_. That reference is valid only until the
    // next Add, so each caller fills in its fields at once.
    Rule r;
    r.verb = verb;
    r.action = action;
    rules_.push_back(r);
    return rules_.back();
}

FtpScript& FtpScript::Greeting(const std::vector<std::string>& lines) {
    // A later call replaces the earlier lines. hasGreeting_ lets Json send an explicit empty list,
    // which an empty vector alone could not tell from no call.
    greeting_ = lines;
    hasGreeting_ = true;
    return *this;
}

FtpScript& FtpScript::Feat(const std::vector<std::string>& lines) {
    // As with Greeting, hasFeat_ separates an explicit empty FEAT list from leaving the server's
    // own.
    feat_ = lines;
    hasFeat_ = true;
    return *this;
}

FtpScript& FtpScript::Reply(const std::string& verb, const std::vector<std::string>& lines) {
    Add(verb, "reply").lines = lines;
    return *this;
}

FtpScript& FtpScript::Reply(const std::string& verb, int code, const std::string& text) {
    // Builds the single reply line from code and text: (550, "No such file.") gives "550 No such
    // file.".
    return Reply(verb, std::vector<std::string>{std::to_string(code) + " " + text});
}

FtpScript& FtpScript::ReplyAndClose(const std::string& verb, int code, const std::string& text) {
    Rule& r = Add(verb, "reply");
    r.lines = {std::to_string(code) + " " + text};
    // The close rides on this reply rule as "close":true rather than being added as a separate
    // close rule.
    r.closeAfter = true;
    return *this;
}

FtpScript& FtpScript::CloseOn(const std::string& verb) {
    Add(verb, "close");
    return *this;
}

FtpScript& FtpScript::Stall(const std::string& verb, int ms) {
    // Stores ms in number. Json leaves out "ms" when it is below zero, as with the default -1.
    Add(verb, "stall").number = ms;
    return *this;
}

FtpScript& FtpScript::PasvNames(const std::string& address) {
    if (address.rfind("127.", 0) != 0)
        throw std::invalid_argument("a test server names only addresses in 127.0.0.0/8");
    Add("PASV", "pasv").address = address;
    return *this;
}

FtpScript& FtpScript::CutData(const std::string& verb, std::int64_t bytes) {
    // Here number holds a byte count, and Json sends it as "bytes".
    Add(verb, "cut").number = bytes;
    return *this;
}

FtpScript& FtpScript::Data(const std::string& verb, const std::string& bytes) {
    Add(verb, "data").data = bytes;
    return *this;
}

FtpScript& FtpScript::HoldData(const std::string& verb, std::int64_t bytes) {
    Add(verb, "hold").number = bytes;
    return *this;
}

FtpScript& FtpScript::NoRead(const std::string& verb) {
    Add(verb, "noread");
    return *this;
}

FtpScript& FtpScript::FloodData(const std::string& verb, const std::string& bytes) {
    Add(verb, "flood").data = bytes;
    return *this;
}

FtpScript& FtpScript::Repeat(const std::string& verb, const std::string& bytes, std::int64_t count,
                             const std::string& tail, const std::string& head) {
    // number and line are fields shared among actions. Here they hold the repeat count and the
    // tail, which Json names "count" and "tail".
    Rule& r = Add(verb, "repeat");
    r.data = bytes;
    r.number = count;
    r.line = tail;
    r.head = head;
    return *this;
}

FtpScript& FtpScript::Endless(const std::string& verb, const std::vector<std::string>& lines,
                              const std::string& line, int ms) {
    // Here line holds the repeated line and number holds the interval, which are sent as "line"
    // and "ms".
    Rule& r = Add(verb, "endless");
    r.lines = lines;
    r.line = line;
    r.number = ms;
    return *this;
}

FtpScript& FtpScript::Trickle(const std::string& verb, const std::vector<std::string>& lines,
                              int ms) {
    Rule& r = Add(verb, "trickle");
    r.lines = lines;
    r.number = ms;
    return *this;
}

FtpScript& FtpScript::Times(int n) {
    // With no rule yet this does nothing. Otherwise it narrows only the last rule, whatever its
    // action.
    if (!rules_.empty()) rules_.back().times = n;
    return *this;
}

FtpScript& FtpScript::Arg(const std::string& argument) {
    if (!rules_.empty()) {
        // hasArg lets an empty argument be matched as such, because arg alone cannot tell empty
        // from unset.
        rules_.back().arg = argument;
        rules_.back().hasArg = true;
    }
    return *this;
}

// Emits only the keys a rule's action uses, reading number and line by action. For example,
// Reply("SIZE", 550, "No such file.").Times(1) becomes
// {"cmd":"SIZE","action":"reply","times":1,"lines":["550 No such file."]}.
std::string FtpScript::Json() const {
    std::string out = "{";
    // Each optional key ends in a comma, which is always followed by "rules", so the object stays
    // valid JSON.
    if (hasGreeting_) out += "\"greeting\":" + QuoteList(greeting_) + ",";
    if (hasFeat_) out += "\"feat\":" + QuoteList(feat_) + ",";
    out += "\"rules\":[";
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const Rule& r = rules_[i];
        out += i ? ",{" : "{";
        out += "\"cmd\":" + Quote(r.verb) + ",\"action\":" + Quote(r.action);
        if (r.hasArg) out += ",\"arg\":" + Quote(r.arg);
        if (r.times >= 0) out += ",\"times\":" + std::to_string(r.times);
        const bool timed = r.action == "endless" || r.action == "trickle";
        if (r.action == "reply" || timed) out += ",\"lines\":" + QuoteList(r.lines);
        if (r.action == "endless") out += ",\"line\":" + Quote(r.line);
        if (r.closeAfter) out += ",\"close\":true";
        if (r.action == "pasv") out += ",\"address\":" + Quote(r.address);
        // A stall left at -1 gets no ms key. Endless and trickle rules take ms from their own
        // argument.
        if ((r.action == "stall" || timed) && r.number >= 0)
            out += ",\"ms\":" + std::to_string(r.number);
        // Payload bytes go through QuoteBytes so any byte value survives, while verbs and reply
        // lines use Quote.
        if (r.action == "data" || r.action == "flood" || r.action == "repeat")
            out += ",\"data\":" + QuoteBytes(r.data);
        if (r.action == "repeat")
            out += ",\"count\":" + std::to_string(r.number) + ",\"tail\":" + QuoteBytes(r.line) +
                   ",\"head\":" + QuoteBytes(r.head);
        if (r.action == "cut" || r.action == "hold")
            out += ",\"bytes\":" + std::to_string(r.number);
        out += "}";
    }
    return out + "]}";
}

// ---- FtpTestServer -----------------------------------------------------------------------

FtpTestServer FtpTestServer::Real(const std::string& user, const std::string& password,
                                  const std::wstring& root) {
    // Unscripted servers send the empty script object "{}".
    return Start(false, "{}", user, password, root);
}

FtpTestServer FtpTestServer::Scripted(const FtpScript& script, const std::string& user,
                                      const std::string& password, const std::wstring& root) {
    return Start(true, script.Json(), user, password, root);
}

FtpTestServer FtpTestServer::RealTls(const std::string& user, const std::string& password) {
    // TLS servers pass an empty root, so no root is sent and Start takes the served folder from
    // the manager's answer.
    return Start(false, "{}", user, password, L"", "pyftpdlib", true);
}

FtpTestServer FtpTestServer::ScriptedTls(const FtpScript& script, const std::string& user,
                                         const std::string& password) {
    return Start(true, script.Json(), user, password, L"", "pyftpdlib", true);
}

FtpTestServer FtpTestServer::Proftpd(const std::string& user, const std::string& password,
                                     const std::wstring& root) {
    return Start(false, "{}", user, password, root, "proftpd");
}

FtpTestServer FtpTestServer::Vsftpd(bool requireSslReuse, const std::string& user,
                                    const std::string& password) {
    // moreJson is spliced in raw just before the closing brace, which is why it starts with a
    // comma.
    return Start(false, "{}", user, password, L"", "vsftpd", true,
                 std::string(",\"require_ssl_reuse\":") + (requireSslReuse ? "true" : "false"));
}

FtpTestServer FtpTestServer::TlsAttacker(const std::string& attack, const std::string& user,
                                         const std::string& password) {
    // The argument is inserted unquoted after a comma, so it must be a whole JSON value such as
    // {}.
    return Start(false, "{}", user, password, L"", "tls_attack", true, ",\"attack\":" + attack);
}

FtpTestServer FtpTestServer::ProftpdTls(const std::string& user, const std::string& password) {
    return Start(false, "{}", user, password, L"", "proftpd", true);
}

std::string FtpTestServer::Unavailable(const char* kind, bool tls) {
    // Returns an empty string when the manager reports available=1. Otherwise it returns the why
    // field, which is empty when the manager gave none, because map's operator[] supplies an empty
    // string for a missing key.
    auto fields = AskManager("{\"op\":\"available\",\"kind\":" + Quote(kind) +
                             ",\"tls\":" + (tls ? "true" : "false") + "}");
    return fields["available"] == "1" ? std::string() : fields["why"];
}

std::string FtpTestServer::ProftpdUnavailable(bool tls) {
    return Unavailable("proftpd", tls);
}

std::string FtpTestServer::VsftpdUnavailable() {
    return Unavailable("vsftpd");
}

FtpTestServer FtpTestServer::Start(bool scripted, const std::string& scriptJson,
                                   const std::string& user, const std::string& password,
                                   const std::wstring& root, const char* kind, bool tls,
                                   const std::string& moreJson) {
    // The script goes in as raw JSON, not as a string. root is sent only when given, as a Linux
    // path, and tls only when true.
    std::string request = "{\"op\":\"start\",\"kind\":" + Quote(kind) + ",\"user\":" + Quote(user) +
                          ",\"password\":" + Quote(password) +
                          ",\"scripted\":" + (scripted ? "true" : "false") +
                          ",\"script\":" + scriptJson;
    if (!root.empty()) request += ",\"root\":" + Quote(UnixPathOf(root));
    if (tls) request += ",\"tls\":true";
    request += moreJson + "}";
    auto fields = AskManager(request);
    FtpTestServer s;
    // Missing id or port fields read as 0 through atoi, and an id of 0 also makes Stop do nothing.
    s.id_ = atoi(fields["id"].c_str());
    s.port_ = static_cast<std::uint16_t>(atoi(fields["port"].c_str()));
    s.user_ = user;
    s.password_ = password;
    s.pin_ = fields["pin"];
    // dir_ is the server's own folder, holding the sessions and transcript files. A trailing
    // backslash is added so file names can be appended directly.
    s.dir_ = WindowsPathOf(fields["dir"]);
    if (!s.dir_.empty() && s.dir_.back() != L'\\') s.dir_ += L'\\';
    // A caller's root is kept as given, while the manager's root is converted. Both get a trailing
    // backslash.
    s.root_ = root.empty() ? WindowsPathOf(fields["root"]) : root;
    if (!s.root_.empty() && s.root_.back() != L'\\') s.root_ += L'\\';
    return s;
}

// other's id becomes 0, so other's destructor sends no stop for the server now owned here.
FtpTestServer::FtpTestServer(FtpTestServer&& other) noexcept
    : id_(std::exchange(other.id_, 0)), port_(other.port_), user_(std::move(other.user_)),
      password_(std::move(other.password_)), pin_(std::move(other.pin_)),
      root_(std::move(other.root_)), dir_(std::move(other.dir_)) {}

FtpTestServer& FtpTestServer::operator=(FtpTestServer&& other) noexcept {
    if (this != &other) {
        // The server held before is stopped first. The self-check keeps a self-move from stopping
        // the very server it would keep.
        Stop();
        id_ = std::exchange(other.id_, 0);
        port_ = other.port_;
        user_ = std::move(other.user_);
        password_ = std::move(other.password_);
        pin_ = std::move(other.pin_);
        root_ = std::move(other.root_);
        dir_ = std::move(other.dir_);
    }
    return *this;
}

FtpTestServer::~FtpTestServer() {
    try {
        // Stop talks to the manager and can throw, and letting that escape a destructor would end
        // the program.
        Stop();
    } catch (...) {
        // The manager stops whatever is left when the test run ends.
    }
}

void FtpTestServer::Stop() {
    if (id_ == 0) return;
    // id_ is cleared before the request, so if the manager cannot be reached, a later Stop or the
    // destructor does not try again.
    int id = std::exchange(id_, 0);
    AskManager("{\"op\":\"stop\",\"id\":" + std::to_string(id) + "}");
}

std::wstring FtpTestServer::User() const {
    return Widen(user_);
}
std::wstring FtpTestServer::Password() const {
    return Widen(password_);
}

int FtpTestServer::OpenSessions() const {
    bool found = false;
    // The sessions file starts with the count: "2 17" gives 2, and a missing file gives 0.
    std::string text = ReadWholeFile(dir_ + L"sessions", &found);
    return found ? atoi(text.c_str()) : 0;
}

// A server that counts its sessions at intervals (ProFTPD) writes "count number-of-count";
// the count is current once its number is two past the one first read.
static long CountNumber(const std::string& sessions) {
    // "1 5" gives 5. Text without a blank gives -1, which tells Transcript not to wait for a newer
    // count.
    std::size_t blank = sessions.find(' ');
    return blank == std::string::npos ? -1 : atol(sessions.c_str() + blank + 1);
}

std::vector<std::string> FtpTestServer::Transcript(int waitMs) const {
    // Polls every 10 ms until no session is open and, where counts are numbered, the count is at
    // least two numbers past the first one read. Starting from "1 5", "0 6" is not enough but "0
    // 7" is. After waitMs it reads the transcript regardless.
    DWORD start = GetTickCount();
    long first = CountNumber(ReadWholeFile(dir_ + L"sessions"));
    for (;;) {
        std::string sessions = ReadWholeFile(dir_ + L"sessions");
        bool current = first < 0 || CountNumber(sessions) >= first + 2;
        if ((current && atoi(sessions.c_str()) == 0) ||
            static_cast<int>(GetTickCount() - start) >= waitMs)
            break;
        Sleep(10);
    }
    // Splits on LF only. A final LF adds no empty line, but empty lines inside are kept: "USER
    // a\nQUIT\n" gives USER a and QUIT.
    std::string text = ReadWholeFile(dir_ + L"transcript");
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t lf = text.find('\n', begin);
        if (lf == std::string::npos) lf = text.size();
        lines.push_back(text.substr(begin, lf - begin));
        begin = lf + 1;
    }
    return lines;
}

// ---- FolderLink ------------------------------------------------------------------------------

namespace {
bool UnderWine() {
    // ntdll exports wine_get_version only under wine, so its presence tells the two apart.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
} // namespace

FolderLink::FolderLink(std::wstring link, const std::wstring& target) : link_(std::move(link)) {
    // Outside wine the system makes the link. The unprivileged flag lets this work without
    // elevation where the system allows it.
    if (!UnderWine()) {
        if (!CreateSymbolicLinkW(link_.c_str(), target.c_str(),
                                 SYMBOLIC_LINK_FLAG_DIRECTORY |
                                     SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
            throw std::runtime_error("cannot make a link to a folder: " + Narrow(link_));
        return;
    }
    // Under wine the manager makes the link from the Linux side, so both paths are first turned
    // into Linux paths.
    AskManager("{\"op\":\"symlink\",\"link\":" + Quote(UnixPathOf(link_)) +
               ",\"target\":" + Quote(UnixPathOf(target)) + "}");
}

FolderLink::~FolderLink() {
    try {
        // The choice is made again here and matches the constructor. RemoveDirectoryW on a folder
        // link removes only the link.
        if (!UnderWine())
            RemoveDirectoryW(link_.c_str());
        else
            AskManager("{\"op\":\"unlink\",\"link\":" + Quote(UnixPathOf(link_)) + "}");
    } catch (...) {
        // A link left behind is the test folder's to take away.
    }
}
