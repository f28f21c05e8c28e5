#include "ftp/FtpProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "util/Utf8.h"
#include "util/pres.h"

namespace {

bool IsBlank(wchar_t c) {
    return c <= L' ';
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool StartsWithCode(const std::wstring& line) {
    return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
}

std::wstring Upper(std::wstring s) {
    for (auto& c : s)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return s;
}

std::wstring FirstWord(const std::wstring& line) {
    std::size_t b = 0;
    while (b < line.size() && IsBlank(line[b]))
        ++b;
    std::size_t e = b;
    while (e < line.size() && line[e] != L' ')
        ++e;
    return line.substr(b, e - b);
}

// A decimal number of at most five digits (blanks around allowed); nullopt otherwise.
std::optional<unsigned> SmallNumber(const std::wstring& text) {
    std::wstring t = FtpTrim(text);
    if (t.empty() || t.size() > 5) return std::nullopt;
    unsigned v = 0;
    for (wchar_t c : t) {
        if (!IsDigit(c)) return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - L'0');
    }
    return v;
}

std::wstring Widen(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes)
        out += static_cast<wchar_t>(c);
    return out;
}

std::string LowerAscii(std::string_view text) {
    std::string s(text);
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

char LowerAsciiChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text begins with the lower-case word, letters compared without regard to case.
bool StartsWithWord(std::string_view text, std::string_view lowerWord) {
    if (text.size() < lowerWord.size()) return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i)
        if (LowerAsciiChar(text[i]) != lowerWord[i]) return false;
    return true;
}

bool EqualsWord(std::string_view text, std::string_view lowerWord) {
    return text.size() == lowerWord.size() && StartsWithWord(text, lowerWord);
}

bool ContainsWord(std::string_view text, std::string_view lowerWord) {
    for (std::size_t at = 0; at + lowerWord.size() <= text.size(); ++at)
        if (StartsWithWord(text.substr(at), lowerWord)) return true;
    return false;
}

} // namespace

std::wstring FtpReply::FormattedText() const {
    std::wstring out;
    for (const auto& line : Text)
        out += line + L"\r\n";
    return out;
}

std::wstring FtpReply::FirstLine() const {
    return Text.empty() ? std::wstring() : Text.front();
}

std::wstring FtpTrim(const std::wstring& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

FtpReplyAssembler::Result FtpReplyAssembler::Add(const std::wstring& rawLine) {
    // A NUL has no place in a reply: a text cut at it would show less than the server said.
    if (rawLine.find(L'\0') != std::wstring::npos) return Result::Invalid;
    std::wstring line = FtpTrim(rawLine);
    if (line.empty()) return Result::NeedMore;
    if (!started_) {
        if (!StartsWithCode(line)) return Result::Invalid;
        started_ = true;
        code_ = line.substr(0, 3);
        reply_ = FtpReply{};
        reply_.Code = std::stoi(code_);
        reply_.Text.push_back(line.size() > 4 ? line.substr(4) : std::wstring());
        if (line.size() > 3 && line[3] == L'-') return Result::NeedMore;
        return Result::Complete;
    }
    bool ownCode =
        line.compare(0, 3, code_) == 0 && (line.size() == 3 || line[3] == L' ' || line[3] == L'-');
    if (!ownCode) {
        reply_.Text.push_back(line);
        return Result::NeedMore;
    }
    reply_.Text.push_back(line.size() > 4 ? line.substr(4) : std::wstring());
    return line.size() == 3 || line[3] == L' ' ? Result::Complete : Result::NeedMore;
}

FtpReply FtpReplyAssembler::Take() {
    FtpReply out = std::move(reply_);
    Reset();
    return out;
}

void FtpReplyAssembler::Reset() {
    started_ = false;
    code_.clear();
    reply_ = FtpReply{};
}

std::string EncodeControl(const std::wstring& text, FtpControlEncoding encoding) {
    if (encoding == FtpControlEncoding::Utf8) return ToUtf8(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (static_cast<std::uint32_t>(c) < 256) {
            out += static_cast<char>(static_cast<unsigned char>(c));
        } else {
            out += '?';
            // One "?" for a character outside the basic plane, not one per half.
            if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                ++i;
        }
    }
    return out;
}

std::wstring DecodeControl(const std::string& bytes, FtpControlEncoding encoding) {
    if (encoding == FtpControlEncoding::Utf8) return FromUtf8(bytes);
    return Widen(bytes);
}

bool HasLineBreak(const std::wstring& argument) {
    return argument.find_first_of(L"\r\n") != std::wstring::npos;
}

std::wstring ShowLineBreaks(const std::wstring& argument) {
    std::wstring out;
    for (wchar_t c : argument) {
        if (c == L'\r')
            out += L"<CR>";
        else if (c == L'\n')
            out += L"<LF>";
        else
            out += c;
    }
    return out;
}

std::optional<std::uint16_t> ParsePasvPort(const std::wstring& firstTextLine) {
    std::wstring t = FtpTrim(firstTextLine);
    std::size_t open = t.find(L'(');
    if (open != std::wstring::npos) {
        t = t.substr(open + 1);
    } else {
        std::size_t blank = t.rfind(L' ');
        if (blank != std::wstring::npos) t = t.substr(blank + 1);
    }
    std::size_t close = t.find(L')');
    if (close != std::wstring::npos) t = t.substr(0, close);

    std::vector<unsigned> n;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = t.find(L',', start);
        auto v = SmallNumber(
            t.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (!v) return std::nullopt;
        n.push_back(*v);
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    if (n.size() != 6) return std::nullopt;
    for (int i = 0; i < 5; ++i)
        if (n[i] > 255) return std::nullopt;
    // The low byte is taken modulo 256, as the tool's 16-bit port arithmetic always took it:
    // a server that writes it past 255 is reached at the port it was reached at before. The
    // address and the high byte must be bytes.
    return static_cast<std::uint16_t>(n[4] * 256 + n[5] % 256);
}

std::int64_t ParseSizeReply(const FtpReply& reply) {
    if (reply.Code != 213) return -1;
    std::wstring joined;
    for (std::size_t i = 0; i < reply.Text.size(); ++i) {
        if (i) joined += L"\r\n";
        joined += reply.Text[i];
    }
    std::wstring t = FtpTrim(joined);
    std::size_t blank = t.find(L' ');
    if (blank != std::wstring::npos) t = t.substr(blank + 1);
    if (t.empty()) return -1;
    std::string digits;
    for (wchar_t c : t) {
        if (c > 127) return -1;
        digits += static_cast<char>(c);
    }
    const char* b = digits.data();
    const char* e = b + digits.size();
    if (*b == '+') ++b;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || b == e) return -1;
    return v;
}

namespace {

// The local form of a remote path, and back: "//" as "c:\\", "/" as "\\".
std::wstring RemoteAsLocal(const std::wstring& remotePath) {
    return ReplaceAll(ReplaceAll(remotePath, L"//", L"c:\\"), L"/", L"\\");
}

std::wstring LocalAsRemote(const std::wstring& localPath) {
    return ReplaceAll(ReplaceAll(localPath, L"c:\\", L"//"), L"\\", L"/");
}

} // namespace

std::wstring RemoteFileName(const std::wstring& remotePath) {
    return ExtractFileName(RemoteAsLocal(remotePath));
}

std::wstring RemoteFolderOf(const std::wstring& remotePath) {
    return LocalAsRemote(ExtractFilePath(RemoteAsLocal(remotePath)));
}

bool FtpSupports(const std::vector<std::wstring>& capabilities, const std::wstring& name) {
    std::wstring want = Upper(name);
    for (const auto& line : capabilities)
        if (Upper(FirstWord(line)) == want) return true;
    return false;
}

bool FtpSiteSupports(const std::vector<std::wstring>& capabilities, const std::wstring& name) {
    std::wstring want = Upper(name);
    for (const auto& line : capabilities) {
        std::wstring t = FtpTrim(line);
        if (Upper(FirstWord(t)) != L"SITE") continue;
        std::wstring facts = t.size() > 4 ? t.substr(4) : std::wstring();
        std::size_t start = 0;
        for (;;) {
            std::size_t semi = facts.find(L';', start);
            std::wstring fact = FtpTrim(facts.substr(
                start, semi == std::wstring::npos ? std::wstring::npos : semi - start));
            if (Upper(fact) == want) return true;
            if (semi == std::wstring::npos) break;
            start = semi + 1;
        }
    }
    return false;
}

void ListingLineSplitter::Pass(std::string_view line, const LineSink& sink) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) sink(line);
}

void ListingLineSplitter::Hold(const char* data, std::size_t size) {
    const std::size_t need = partial_.size() + size;
    if (need > partial_.capacity()) {
        // Room doubles as a line grows, but never beyond the longest line there can be: a
        // line of nearly maxLine bytes does not leave twice that reserved.
        std::size_t room = std::max(need, partial_.capacity() * 2);
        partial_.reserve(std::max(need, std::min(room, maxLine_)));
    }
    partial_.append(data, size);
}

void ListingLineSplitter::Feed(const char* data, std::size_t size, const LineSink& sink) {
    std::string_view rest(data, size);
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        if (lf == std::string_view::npos) {
            Hold(rest.data(), rest.size());
            return;
        }
        if (partial_.empty()) {
            Pass(rest.substr(0, lf), sink);
        } else {
            Hold(rest.data(), lf);
            std::string line;
            line.swap(partial_);
            Pass(line, sink);
        }
        rest.remove_prefix(lf + 1);
    }
}

void ListingLineSplitter::Finish(const LineSink& sink) {
    std::string line;
    line.swap(partial_);
    Pass(line, sink);
}

std::vector<std::string> SplitListingLines(const std::string& bytes) {
    std::vector<std::string> lines;
    ListingLineSplitter splitter(bytes.size());
    const auto keep = [&lines](std::string_view line) { lines.emplace_back(line); };
    splitter.Feed(bytes.data(), bytes.size(), keep);
    splitter.Finish(keep);
    return lines;
}

FtpListItem ParseMlsdLine(std::string_view line) {
    FtpListItem item;
    const std::size_t blank = line.find(' ');
    const std::string_view facts = line.substr(0, blank);
    const std::string_view name =
        blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);

    std::string charset;
    std::size_t start = 0;
    while (start < facts.size()) {
        const std::size_t semi = facts.find(';', start);
        const std::string_view fact = facts.substr(
            start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        start = semi == std::string_view::npos ? facts.size() : semi + 1;
        if (fact.empty()) continue;
        const std::size_t eq = fact.find('=');
        const std::string_view key = fact.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : fact.substr(eq + 1);
        if (EqualsWord(key, "type")) {
            if (EqualsWord(value, "cdir") || EqualsWord(value, "pdir") || EqualsWord(value, "dir"))
                item.ItemType = FtpItemType::Directory;
            else if (ContainsWord(value, "slink"))
                item.ItemType = FtpItemType::Link;
        } else if (EqualsWord(key, "os.unix") || EqualsWord(key, "unix.type")) {
            if (StartsWithWord(value, "slink"))
                item.ItemType = FtpItemType::Link;
            else if (StartsWithWord(value, "blk"))
                item.ItemType = FtpItemType::BlockDevice;
            else if (StartsWithWord(value, "chr"))
                item.ItemType = FtpItemType::CharDevice;
            else if (EqualsWord(value, "fifo") || EqualsWord(value, "pipe"))
                item.ItemType = FtpItemType::Pipe;
            else if (StartsWithWord(value, "sock"))
                item.ItemType = FtpItemType::Socket;
        } else if (EqualsWord(key, "size")) {
            std::int64_t v = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            // A size is digits only: "-5" is no size, and -1 already means "none given".
            if (ec == std::errc() && p == value.data() + value.size() && v >= 0) item.Size = v;
        } else if (EqualsWord(key, "modify")) {
            item.Modified = Widen(value);
        } else if (EqualsWord(key, "perm")) {
            item.Permissions = Widen(value);
        } else if (EqualsWord(key, "unique")) {
            item.UniqueId = Widen(value);
        } else if (EqualsWord(key, "charset")) {
            // A charset name is short; a longer value names none of the UTF-8 spellings.
            charset = value.size() <= 16 ? LowerAscii(value) : std::string("?");
        }
    }
    const bool utf8 = charset.empty() || charset == "utf-8" || charset == "utf8";
    bool ok = false;
    if (utf8) {
        std::wstring decoded = FromUtf8(name, &ok);
        if (ok) item.FileName = std::move(decoded);
    }
    // Any other charset, or bytes that are no UTF-8: the name byte for byte.
    if (!ok) item.FileName = Widen(name);
    return item;
}

// ---- LIST lines ------------------------------------------------------------------------

namespace {

// The blank-separated words of a line, each with the offset where it begins.
struct Word {
    std::wstring text;
    std::size_t start;
    std::size_t end;
};

std::vector<Word> Words(const std::wstring& line) {
    std::vector<Word> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t'))
            ++i;
        if (i >= line.size()) break;
        std::size_t b = i;
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t')
            ++i;
        out.push_back({line.substr(b, i - b), b, i});
    }
    return out;
}

bool AllDigits(const std::wstring& t, std::size_t minLen = 1, std::size_t maxLen = 19) {
    if (t.size() < minLen || t.size() > maxLen) return false;
    for (wchar_t c : t)
        if (!IsDigit(c)) return false;
    return true;
}

// A decimal of only digits that fits; -1 otherwise.
std::int64_t Decimal(const std::wstring& t) {
    if (!AllDigits(t)) return -1;
    std::int64_t v = 0;
    for (wchar_t c : t) {
        if (v > (INT64_MAX - 9) / 10) return -1;
        v = v * 10 + (c - L'0');
    }
    return v;
}

int MonthOf(const std::wstring& t) {
    static const wchar_t* const names[] = {L"JAN", L"FEB", L"MAR", L"APR", L"MAY", L"JUN",
                                           L"JUL", L"AUG", L"SEP", L"OCT", L"NOV", L"DEC"};
    if (t.size() != 3) return 0;
    const std::wstring u = Upper(t);
    for (int m = 0; m < 12; ++m)
        if (u == names[m]) return m + 1;
    return 0;
}

// "HH:MM" (hours 0 to 23); false otherwise.
bool ParseClock(const std::wstring& t, int& hour, int& minute) {
    const std::size_t colon = t.find(L':');
    if (colon == std::wstring::npos || colon == 0 || colon > 2 || t.size() != colon + 3)
        return false;
    const std::wstring h = t.substr(0, colon), m = t.substr(colon + 1);
    if (!AllDigits(h) || !AllDigits(m)) return false;
    hour = static_cast<int>(Decimal(h));
    minute = static_cast<int>(Decimal(m));
    return hour <= 23 && minute <= 59;
}

std::wstring Pad(int v, int width) {
    std::wstring t = std::to_wstring(v);
    while (static_cast<int>(t.size()) < width)
        t.insert(t.begin(), L'0');
    return t;
}

std::wstring Stamp(int year, int month, int day, int hour, int minute) {
    return Pad(year, 4) + Pad(month, 2) + Pad(day, 2) + Pad(hour, 2) + Pad(minute, 2) + L"00";
}

bool IsModeText(const std::wstring& t) {
    if (t.size() < 10 || t.size() > 11) return false;
    if (std::wstring(L"-dlbcpsD").find(t[0]) == std::wstring::npos) return false;
    for (std::size_t i = 1; i < 10; ++i)
        if (std::wstring(L"rwxsStTlL-").find(t[i]) == std::wstring::npos) return false;
    // An access-list or extended-attribute mark may follow the nine permission letters.
    return t.size() == 10 || t[10] == L'+' || t[10] == L'@' || t[10] == L'.';
}

// The date of a Unix line: a month name, a day and a time or year, at word m, right after
// the size.
struct UnixDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

std::optional<UnixDate> UnixDateAt(const std::vector<Word>& w, std::size_t m,
                                   const FtpListDate& today) {
    if (m < 2 || m + 2 >= w.size()) return std::nullopt;
    UnixDate d;
    d.month = MonthOf(w[m].text);
    if (d.month == 0 || !AllDigits(w[m - 1].text)) return std::nullopt;
    if (!AllDigits(w[m + 1].text, 1, 2)) return std::nullopt;
    d.day = static_cast<int>(Decimal(w[m + 1].text));
    if (d.day < 1 || d.day > 31) return std::nullopt;
    const std::wstring& third = w[m + 2].text;
    if (AllDigits(third, 4, 4))
        d.year = static_cast<int>(Decimal(third));
    else if (ParseClock(third, d.hour, d.minute))
        d.year = d.month > today.Month ? today.Year - 1 : today.Year;
    else
        return std::nullopt;
    return d;
}

std::optional<FtpListItem> ParseUnixLine(const std::wstring& line, const FtpListDate& today) {
    const std::vector<Word> w = Words(line);
    if (w.size() < 6 || !IsModeText(w[0].text)) return std::nullopt;
    // The date is found by its shape, where "ls -l" puts it: after the mode, the link count,
    // the owner, the group and the size (word 5), or after the same without the group (word
    // 4). At most one of the two fits (word 4 is a month name or a size), so an owner or a
    // group named like a month or a number cannot move the fields, nor a name that holds a
    // date. Only a line with neither (no link count, an owner with blanks) is searched from
    // the left, for the first date after a size.
    std::size_t m = 0;
    std::optional<UnixDate> date;
    for (std::size_t at : {std::size_t{5}, std::size_t{4}})
        if (!date && (date = UnixDateAt(w, at, today))) m = at;
    for (std::size_t at = 2; !date && at + 2 < w.size(); ++at)
        if ((date = UnixDateAt(w, at, today))) m = at;
    if (!date) return std::nullopt;
    // The name follows the one blank after the time or year, leading blanks and all.
    const std::size_t at = w[m + 2].end + 1;
    if (at >= line.size()) return std::nullopt;
    std::wstring name = line.substr(at);
    FtpListItem item;
    switch (w[0].text[0]) {
    case L'd':
    case L'D':
        item.ItemType = FtpItemType::Directory;
        break;
    case L'l':
        item.ItemType = FtpItemType::Link;
        if (const std::size_t arrow = name.find(L" -> "); arrow != std::wstring::npos)
            name.erase(arrow);
        break;
    case L'b':
        item.ItemType = FtpItemType::BlockDevice;
        break;
    case L'c':
        item.ItemType = FtpItemType::CharDevice;
        break;
    case L'p':
        item.ItemType = FtpItemType::Pipe;
        break;
    case L's':
        item.ItemType = FtpItemType::Socket;
        break;
    default:
        item.ItemType = FtpItemType::File;
    }
    item.Size = Decimal(w[m - 1].text);
    if (name.empty() || item.Size < 0) return std::nullopt;
    item.FileName = name;
    item.Modified = Stamp(date->year, date->month, date->day, date->hour, date->minute);
    item.Permissions = w[0].text;
    return item;
}

std::optional<FtpListItem> ParseDosLine(const std::wstring& line) {
    const std::vector<Word> w = Words(line);
    if (w.size() < 4) return std::nullopt;
    // The date: MM-DD-YY or MM-DD-YYYY.
    const std::wstring& date = w[0].text;
    if (date.size() != 8 && date.size() != 10) return std::nullopt;
    if (date[2] != L'-' || date[5] != L'-') return std::nullopt;
    const std::wstring mm = date.substr(0, 2), dd = date.substr(3, 2), yy = date.substr(6);
    if (!AllDigits(mm) || !AllDigits(dd) || !AllDigits(yy)) return std::nullopt;
    const int month = static_cast<int>(Decimal(mm)), day = static_cast<int>(Decimal(dd));
    int year = static_cast<int>(Decimal(yy));
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    if (yy.size() == 2) year += year < 70 ? 2000 : 1900;
    // The time: HH:MM with AM or PM (12-hour), or HH:MM (24-hour).
    std::wstring clock = w[1].text;
    int hour = 0, minute = 0;
    std::wstring half;
    if (clock.size() > 2) {
        half = Upper(clock.substr(clock.size() - 2));
        if (half == L"AM" || half == L"PM")
            clock.erase(clock.size() - 2);
        else
            half.clear();
    }
    if (!ParseClock(clock, hour, minute)) return std::nullopt;
    if (!half.empty()) {
        if (hour < 1 || hour > 12) return std::nullopt;
        hour = hour % 12 + (half == L"PM" ? 12 : 0);
    }
    FtpListItem item;
    if (Upper(w[2].text) == L"<DIR>") {
        item.ItemType = FtpItemType::Directory;
    } else if (AllDigits(w[2].text)) {
        item.Size = Decimal(w[2].text);
        if (item.Size < 0) return std::nullopt;
    } else {
        return std::nullopt;
    }
    item.FileName = line.substr(w[3].start);
    item.Modified = Stamp(year, month, day, hour, minute);
    return item;
}

} // namespace

std::optional<FtpListItem> ParseListLine(const std::wstring& line, const FtpListDate& today) {
    if (auto item = ParseUnixLine(line, today)) return item;
    return ParseDosLine(line);
}

bool IsListTotalLine(const std::wstring& line) {
    const std::vector<Word> w = Words(line);
    return w.size() == 2 && Upper(w[0].text) == L"TOTAL" && AllDigits(w[1].text);
}

bool IsAcceptableListName(const std::wstring& name) {
    return name.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos;
}
