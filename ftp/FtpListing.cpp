/*
 * Turns the bytes of a directory listing into FtpListItem values. ListingLineSplitter cuts the
 * byte stream at LF, and a line may arrive split across any number of Feed calls. FtpListingReader
 * hands each line to Take, which parses it as MLSD facts or, for LIST, as a Unix "ls -l" line or
 * else a DOS line. The reader stops taking lines past MaxEntries. A single LIST line it cannot
 * read makes TakeItems return an empty list.
 */
#include "ftp/FtpListing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "util/Utf8.h"

namespace {

// Only ASCII A to Z change; bytes at or above 0x80, such as parts of UTF-8 sequences, stay as they
// are.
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
    // lowerWord must already be lower case, since only text is folded: a word passed as "Dir"
    // never matches.
    if (text.size() < lowerWord.size()) return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i)
        if (LowerAsciiChar(text[i]) != lowerWord[i]) return false;
    return true;
}

bool EqualsWord(std::string_view text, std::string_view lowerWord) {
    return text.size() == lowerWord.size() && StartsWithWord(text, lowerWord);
}

bool ContainsWord(std::string_view text, std::string_view lowerWord) {
    // Tries every offset where the word still fits; for example, "slink" is found in
    // "os.unix=slink" at offset 8.
    for (std::size_t at = 0; at + lowerWord.size() <= text.size(); ++at)
        if (StartsWithWord(text.substr(at), lowerWord)) return true;
    return false;
}

} // namespace

// ---- Lines ---------------------------------------------------------------------------

void ListingLineSplitter::Pass(std::string_view line, const LineSink& sink) {
    // One CR before the LF is dropped, so CR LF and bare LF give the same line. An empty line
    // never reaches the sink.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) sink(line);
}

void ListingLineSplitter::Hold(const char* data, std::size_t size) {
    const std::size_t need = partial_.size() + size;
    if (need > partial_.capacity()) {
        // Room doubles as a line grows, but never beyond the longest line there can be: a
        // line of nearly maxLine bytes does not leave twice that reserved.
        std::size_t room = std::max(need, partial_.capacity() * 2);
        // With maxLine 1000: capacity 100 and need 150 reserve 200, and capacity 800 and need 850
        // reserve 1000, not 1600. A need of 1200 still reserves 1200.
        partial_.reserve(std::max(need, std::min(room, maxLine_)));
    }
    partial_.append(data, size);
}

void ListingLineSplitter::Feed(const char* data, std::size_t size, const LineSink& sink) {
    std::string_view rest(data, size);
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        if (lf == std::string_view::npos) {
            // A piece without an LF is held until a later Feed or Finish ends it.
            Hold(rest.data(), rest.size());
            return;
        }
        if (partial_.empty()) {
            Pass(rest.substr(0, lf), sink);
        } else {
            // The piece up to the LF completes the held line. The swap leaves partial_ empty for
            // the next line.
            Hold(rest.data(), lf);
            std::string line;
            line.swap(partial_);
            Pass(line, sink);
        }
        rest.remove_prefix(lf + 1);
    }
}

void ListingLineSplitter::Finish(const LineSink& sink) {
    // The last line may lack an LF; an empty remainder is dropped by Pass.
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

// ---- MLSD lines ----------------------------------------------------------------------

FtpListItem ParseMlsdLine(std::string_view line) {
    FtpListItem item;
    // Facts end at the first blank, and the name is everything after it, blanks included. A line
    // without a blank gives an empty name.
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
        // start moves past the semicolon, or to the end when none is left; empty facts such as
        // ";;" are skipped.
        start = semi == std::string_view::npos ? facts.size() : semi + 1;
        if (fact.empty()) continue;
        const std::size_t eq = fact.find('=');
        // A fact without "=" has an empty value. Facts apply left to right, so
        // "type=dir;unix.type=slink" ends as a Link.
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
            // from_chars accepts a leading minus and fails on overflow. A value like "12k" or one
            // too big leaves Size unchanged.
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            // A size is digits only: "-5" is no size, and -1 already means "none given".
            if (ec == std::errc() && p == value.data() + value.size() && v >= 0) item.Size = v;
        } else if (EqualsWord(key, "modify")) {
            item.Modified = DecodeControl(value, FtpControlEncoding::EightBit);
        } else if (EqualsWord(key, "perm")) {
            item.Permissions = DecodeControl(value, FtpControlEncoding::EightBit);
        } else if (EqualsWord(key, "unique")) {
            item.UniqueId = DecodeControl(value, FtpControlEncoding::EightBit);
        } else if (EqualsWord(key, "charset")) {
            // A charset name is short; a longer value names none of the UTF-8 spellings.
            charset = value.size() <= 16 ? LowerAscii(value) : std::string("?");
        }
    }
    const bool utf8 = charset.empty() || charset == "utf-8" || charset == "utf8";
    bool ok = false;
    if (utf8) {
        // ok stays false unless UTF-8 decoding succeeds, so both another charset and bad UTF-8
        // fall through to the eight-bit decoding.
        std::wstring decoded = FromUtf8(name, &ok);
        if (ok) item.FileName = std::move(decoded);
    }
    // Any other charset, or bytes that are no UTF-8: the name byte for byte.
    if (!ok) item.FileName = DecodeControl(name, FtpControlEncoding::EightBit);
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

// Blanks are spaces and tabs. start and end are offsets into line, with end one past the last
// character, so callers can slice the original text.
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

// The default of 19 digits is int64's widest; Decimal still checks the value itself.
bool AllDigits(const std::wstring& t, std::size_t minLen = 1, std::size_t maxLen = 19) {
    if (t.size() < minLen || t.size() > maxLen) return false;
    for (wchar_t c : t)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// A decimal of only digits that fits; -1 otherwise.
std::int64_t Decimal(const std::wstring& t) {
    if (!AllDigits(t)) return -1;
    std::int64_t v = 0;
    for (wchar_t c : t) {
        // Stops before v * 10 + 9 could pass INT64_MAX; for example, nineteen nines return -1.
        if (v > (INT64_MAX - 9) / 10) return -1;
        v = v * 10 + (c - L'0');
    }
    return v;
}

int MonthOf(const std::wstring& t) {
    static const wchar_t* const names[] = {L"JAN", L"FEB", L"MAR", L"APR", L"MAY", L"JUN",
                                           L"JUL", L"AUG", L"SEP", L"OCT", L"NOV", L"DEC"};
    if (t.size() != 3) return 0;
    const std::wstring u = FtpUpper(t);
    for (int m = 0; m < 12; ++m)
        if (u == names[m]) return m + 1;
    return 0;
}

// "HH:MM" (hours 0 to 23); false otherwise.
bool ParseClock(const std::wstring& t, int& hour, int& minute) {
    const std::size_t colon = t.find(L':');
    // The colon must sit at 1 or 2, with exactly two characters after it: "9:05" passes, while
    // "09:5" and "123:00" fail.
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
    // m is the month word. The size stands before it, with room for the mode, and the day and the
    // time or year follow it.
    if (m < 2 || m + 2 >= w.size()) return std::nullopt;
    UnixDate d;
    d.month = MonthOf(w[m].text);
    if (d.month == 0 || !AllDigits(w[m - 1].text)) return std::nullopt;
    if (!AllDigits(w[m + 1].text, 1, 2)) return std::nullopt;
    d.day = static_cast<int>(Decimal(w[m + 1].text));
    if (d.day < 1 || d.day > 31) return std::nullopt;
    const std::wstring& third = w[m + 2].text;
    // A time instead of a year means within the past year: "Nov", read when today.Month is 2, gets
    // last year.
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
    // Fewer than six words cannot hold the mode, the size, the three date words and a name.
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
    // In the fallback scan, the leftmost month position with a size before it wins.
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
        // The name is cut at the first " -> ", even when the name itself holds one.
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
    // The size is the word before the month; Decimal's -1 rejects the line.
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
    // Two-digit years pivot at 70: "05" gives 2005, "85" gives 1985.
    if (yy.size() == 2) year += year < 70 ? 2000 : 1900;
    // The time: HH:MM with AM or PM (12-hour), or HH:MM (24-hour).
    std::wstring clock = w[1].text;
    int hour = 0, minute = 0;
    std::wstring half;
    // AM or PM counts only when attached to the time, as in "10:30PM". A separate "PM" lands in
    // w[2], which is neither <DIR> nor digits, so the line fails.
    if (clock.size() > 2) {
        half = FtpUpper(clock.substr(clock.size() - 2));
        if (half == L"AM" || half == L"PM")
            clock.erase(clock.size() - 2);
        else
            half.clear();
    }
    if (!ParseClock(clock, hour, minute)) return std::nullopt;
    if (!half.empty()) {
        if (hour < 1 || hour > 12) return std::nullopt;
        // 12 AM gives 0, 12 PM gives 12, and 1 PM gives 13.
        hour = hour % 12 + (half == L"PM" ? 12 : 0);
    }
    FtpListItem item;
    if (FtpUpper(w[2].text) == L"<DIR>") {
        item.ItemType = FtpItemType::Directory;
    } else if (AllDigits(w[2].text)) {
        item.Size = Decimal(w[2].text);
        if (item.Size < 0) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The name runs from its first word to the line's end, inner blanks included.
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
    // Exactly two words: "total" in any case, then a number.
    return w.size() == 2 && FtpUpper(w[0].text) == L"TOTAL" && AllDigits(w[1].text);
}

bool IsAcceptableListName(const std::wstring& name) {
    // The length 3 matters: built from the literal alone, the string would stop at the NUL.
    return name.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos;
}

// ---- The reader of one listing ------------------------------------------------------------

FtpListingReader::FtpListingReader(Format format, FtpControlEncoding encoding, FtpListDate today,
                                   Limits limits)
    : format_(format), encoding_(encoding), today_(today), limits_(limits), lines_(limits.MaxLine),
      take_([this](std::string_view line) { Take(line); }) {}

// The splitter calls this through take_, which holds this reader's address, so the reader must
// stay where it was made while it is fed.
void FtpListingReader::Take(std::string_view line) {
    // Once past the limit nothing more is counted, so entries_ stays at MaxEntries + 1.
    if (entries_ > limits_.MaxEntries) return;
    // The first line beyond the limit is counted, which makes Feed and Finish return false. With
    // MaxEntries 2, the third line sets entries_ to 3 and is dropped. After an unreadable line,
    // later lines are counted but not parsed.
    if (++entries_ > limits_.MaxEntries || unreadable_) return;
    if (format_ == Format::Mlsd) {
        // MLSD lines are neither length-checked nor ever unreadable.
        items_.push_back(ParseMlsdLine(line));
        return;
    }
    if (line.size() > limits_.MaxListLine) {
        unreadable_ = true;
        return;
    }
    const std::wstring text = DecodeControl(line, encoding_);
    // A "total" line is skipped only as the first line, yet it still counts toward MaxEntries.
    if (entries_ == 1 && IsListTotalLine(text)) return;
    std::optional<FtpListItem> item = ParseListLine(text, today_);
    // Any LIST line that fits neither shape empties the result of TakeItems.
    if (item)
        items_.push_back(std::move(*item));
    else
        unreadable_ = true;
}

bool FtpListingReader::Feed(const char* data, std::size_t size) {
    if (entries_ <= limits_.MaxEntries) lines_.Feed(data, size, take_);
    return entries_ <= limits_.MaxEntries;
}

bool FtpListingReader::Finish() {
    if (entries_ <= limits_.MaxEntries) lines_.Finish(take_);
    return entries_ <= limits_.MaxEntries;
}

std::vector<FtpListItem> FtpListingReader::TakeItems() {
    std::vector<FtpListItem> items = std::move(items_);
    // A moved-from vector's state is unspecified, so items_ is reset to empty.
    items_ = {};
    if (unreadable_) items.clear();
    return items;
}
