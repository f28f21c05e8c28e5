/*
 * Implements the platform-free reply and command helpers. FtpReplyAssembler::Add gathers decoded
 * lines into one FtpReply until a line with the opening code and a space (or the bare code) closes
 * it, and Take hands that reply over and resets the assembler for the next. EncodeControl and
 * DecodeControl convert between wide text and control bytes, either as UTF-8 or as one byte per
 * character. The remaining functions each read a single reply or capability list: the PASV port,
 * the SIZE value, feature words and SITE facts. Remote paths are cut by turning them into local
 * form, applying the local helpers and turning the result back.
 */
#include "ftp/FtpProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "util/Utf8.h"
#include "util/pres.h"

namespace {

// Every character at or below space counts as blank, so trimming also removes tab, CR, LF and NUL.
bool IsBlank(wchar_t c) {
    return c <= L' ';
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool StartsWithCode(const std::wstring& line) {
    return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
}

// Leading blanks are skipped, but the word ends only at a space, not at other blanks; a line of
// blanks gives an empty word.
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
    // At most five digits keep v below 100000, so the unsigned sum cannot overflow. "256" still
    // parses to 256, and ParsePasvPort then checks it against 255.
    if (t.empty() || t.size() > 5) return std::nullopt;
    unsigned v = 0;
    for (wchar_t c : t) {
        if (!IsDigit(c)) return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - L'0');
    }
    return v;
}

// Each byte becomes the character of the same value, so 0xE9 becomes U+00E9; no byte is rejected.
std::wstring Widen(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes)
        out += static_cast<wchar_t>(c);
    return out;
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

std::wstring FtpUpper(std::wstring text) {
    for (auto& c : text)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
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
    // Trimming also drops the CR that may still sit before the removed LF.
    std::wstring line = FtpTrim(rawLine);
    // A blank line neither starts nor continues a reply; it is skipped.
    if (line.empty()) return Result::NeedMore;
    if (!started_) {
        if (!StartsWithCode(line)) return Result::Invalid;
        started_ = true;
        code_ = line.substr(0, 3);
        reply_ = FtpReply{};
        reply_.Code = std::stoi(code_);
        // "230 Welcome" gives Code 230 and Text {"Welcome"}; a bare "230" gives one empty text
        // line.
        reply_.Text.push_back(line.size() > 4 ? line.substr(4) : std::wstring());
        // "220-Hello" opens a multi-line reply. A later "220 Ready" closes it with Text {"Hello",
        // "Ready"}.
        if (line.size() > 3 && line[3] == L'-') return Result::NeedMore;
        return Result::Complete;
    }
    // Only the same three digits followed by space, dash or nothing count as the reply's own line.
    // "2201 x" or "331 x" inside the reply is kept whole as text.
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

// In 8-bit mode U+00E9 becomes the byte 0xE9, while U+20AC becomes "?".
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

std::wstring DecodeControl(std::string_view bytes, FtpControlEncoding encoding) {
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

// "Entering Passive Mode (192,168,1,2,19,137)" keeps the text between "(" and ")" and gives
// 19*256+137 = 5001. Without "(", the last space-separated word is read instead.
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
    // Exactly six fields are needed. An empty field, as in "1,,2", already fails in SmallNumber.
    if (n.size() != 6) return std::nullopt;
    for (int i = 0; i < 5; ++i)
        if (n[i] > 255) return std::nullopt;
    // The low byte is taken modulo 256 (16-bit port arithmetic), so that a server that writes
    // it past 255 is still reached; the address and the high byte must be bytes.
    return static_cast<std::uint16_t>(n[4] * 256 + n[5] % 256);
}

// Text lines are joined with CR LF, which is not a space. A multi-line text therefore leaves a CR
// inside the digits and yields -1.
std::int64_t ParseSizeReply(const FtpReply& reply) {
    if (reply.Code != 213) return -1;
    std::wstring joined;
    for (std::size_t i = 0; i < reply.Text.size(); ++i) {
        if (i) joined += L"\r\n";
        joined += reply.Text[i];
    }
    std::wstring t = FtpTrim(joined);
    std::size_t blank = t.find(L' ');
    // Only what follows the first space is read: "size 1234" gives 1234, and "1234 bytes" gives
    // -1.
    if (blank != std::wstring::npos) t = t.substr(blank + 1);
    if (t.empty()) return -1;
    std::string digits;
    for (wchar_t c : t) {
        // Non-ASCII characters are refused before narrowing, so no wide character can turn into a
        // digit byte.
        if (c > 127) return -1;
        digits += static_cast<char>(c);
    }
    const char* b = digits.data();
    const char* e = b + digits.size();
    // A leading "+" is skipped because from_chars does not accept one. The check b == e then
    // refuses a lone "+", and a value beyond int64 fails with an error.
    if (*b == '+') ++b;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || b == e) return -1;
    return v;
}

namespace {

// The local form of a remote path, and back: "//" as "c:\\", "/" as "\\".
std::wstring RemoteAsLocal(const std::wstring& remotePath) {
    // "//" must be replaced before "/", otherwise the root would become two backslashes.
    // "//a/b.txt" becomes "c:\a\b.txt".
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

// Feature words are compared upper-cased, so a line "  mdtm" matches "MDTM".
bool FtpSupports(const std::vector<std::wstring>& capabilities, const std::wstring& name) {
    std::wstring want = FtpUpper(name);
    for (const auto& line : capabilities)
        if (FtpUpper(FirstWord(line)) == want) return true;
    return false;
}

// For "SITE CHMOD; utime", the facts after "SITE" are split at ";", trimmed and upper-cased.
// Asking for "UTIME" therefore matches.
bool FtpSiteSupports(const std::vector<std::wstring>& capabilities, const std::wstring& name) {
    std::wstring want = FtpUpper(name);
    for (const auto& line : capabilities) {
        std::wstring t = FtpTrim(line);
        if (FtpUpper(FirstWord(t)) != L"SITE") continue;
        std::wstring facts = t.size() > 4 ? t.substr(4) : std::wstring();
        std::size_t start = 0;
        for (;;) {
            std::size_t semi = facts.find(L';', start);
            std::wstring fact = FtpTrim(facts.substr(
                start, semi == std::wstring::npos ? std::wstring::npos : semi - start));
            if (FtpUpper(fact) == want) return true;
            if (semi == std::wstring::npos) break;
            start = semi + 1;
        }
    }
    return false;
}
