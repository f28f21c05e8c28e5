/*
 * Text, path and field helpers over wide strings. WithBackslash, RepeatChar and IsBlank pass
 * through the 255-character code-page form of ShortText, so their results are capped at 255
 * characters and turn characters code page 1250 lacks into "?". WalkFields holds the cut shared by
 * SplitFields and GetField and uses IsBlank to decide where fields end. ToIntOrZero reads only
 * texts that IsNumeric accepts.
 */
#include "util/Text.h"

#include <algorithm>
#include <utility>

#include "util/Errors.h"

std::wstring TrimSpaces(const std::wstring& text) {
    if (text.empty()) return text;
    std::size_t end = text.size();
    // The end stops at 1, so a text of spaces alone keeps one space: "   " gives " ".
    while (end > 1 && text[end - 1] == L' ')
        --end;
    std::size_t start = 0;
    while (start + 1 < end && text[start] == L' ')
        ++start;
    return text.substr(start, end - start);
}

std::wstring ReplaceChar(const std::wstring& text, wchar_t find, wchar_t put) {
    std::wstring out = text;
    std::replace(out.begin(), out.end(), find, put);
    return out;
}

std::wstring RemoveChar(const std::wstring& text, wchar_t ch) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text)
        if (c != ch) out.push_back(c);
    return out;
}

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& find,
                        const std::wstring& replacement) {
    if (find.empty()) return text;
    std::wstring out = text;
    for (std::size_t pos = out.find(find); pos != std::wstring::npos; pos = out.find(find))
        out.replace(pos, find.size(), replacement);
    return out;
}

std::wstring WithBackslash(const ShortString& text) {
    // The round trip through ShortString cuts the trimmed text at 255 characters and turns
    // characters code page 1250 lacks into "?".
    ShortString s = ToShort(TrimSpaces(FromShort(text)));
    if (s.empty() || s.back() != '\\') {
        s.push_back('\\');
        if (s.size() > kShortTextMax) s.resize(kShortTextMax);
    }
    return FromShort(s);
}

std::wstring FolderWithBackslash(const std::wstring& folder) {
    std::wstring f = TrimSpaces(folder);
    if (f.empty() || f.back() != L'\\') f.push_back(L'\\');
    return f;
}

std::wstring CompactTimestamp(TDateTime moment) {
    std::wstring text = DateTimeToStr(moment);
    text = RemoveChar(text, L'-');
    text = RemoveChar(text, L':');
    return ReplaceChar(text, L' ', L'g');
}

namespace {
// The one rule of a path's parts: the name begins after the last "\" or ":".
constexpr const char* PathDelimiters(char) {
    return "\\:";
}
constexpr const wchar_t* PathDelimiters(wchar_t) {
    return L"\\:";
}
template <class Text>
Text NameAfterDelimiter(const Text& path) {
    // For "C:\dir\a.txt" the last "\" is at index 6, giving "a.txt"; "C:a.txt" gives "a.txt" after
    // the ":"; a path with neither is all name.
    const std::size_t p = path.find_last_of(PathDelimiters(typename Text::value_type{}));
    return p == Text::npos ? path : path.substr(p + 1);
}
template <class Text>
Text FolderBeforeName(const Text& path) {
    // The folder is what remains before the name, delimiter included: "C:\dir\" and "C:" for the
    // examples above.
    return path.substr(0, path.size() - NameAfterDelimiter(path).size());
}
} // namespace

std::wstring ExtractFileName(const std::wstring& path) {
    return NameAfterDelimiter(path);
}
std::string ExtractFileName(const std::string& path) {
    return NameAfterDelimiter(path);
}

std::wstring ExtractFilePath(const std::wstring& path) {
    return FolderBeforeName(path);
}
std::string ExtractFilePath(const std::string& path) {
    return FolderBeforeName(path);
}

std::wstring ExtractFileExt(const std::wstring& path) {
    std::wstring name = ExtractFileName(path);
    std::size_t dot = name.rfind(L'.');
    // "a.tar.gz" gives ".gz"; the dot is looked for only in the name, so "dir.x\file" gives "".
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

std::wstring ChangeFileExt(const std::wstring& path, const std::wstring& ext) {
    std::size_t nameStart = ExtractFilePath(path).size();
    std::size_t dot = path.rfind(L'.');
    // A dot before the name's start belongs to a folder: "dir.x\file" with ".txt" becomes
    // "dir.x\file.txt".
    if (dot == std::wstring::npos || dot < nameStart) return path + ext;
    return path.substr(0, dot) + ext;
}

std::wstring RepeatChar(wchar_t ch, std::int32_t count) {
    if (count <= 0) return {};
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), kShortTextMax);
    return FromShort(ToShort(std::wstring(n, ch)));
}

bool IsBlank(const std::wstring& text) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
    // An empty text equals both empty repeats (n 0), so it counts as blank.
    return text == RepeatChar(L' ', n) || text == RepeatChar(L'\0', n);
}

namespace {

// The one cut behind SplitFields and GetField: the fields of text at each separator, in
// order, handed to take(index, field) until take returns false or the rest after a field
// ends them (a blank rest; with crLfEnds also a rest of CR LF). A blank text has none.
template <class Take>
void WalkFields(std::wstring rest, wchar_t separator, bool crLfEnds, Take take) {
    if (IsBlank(rest)) return;
    for (int i = 0;; ++i) {
        std::size_t p = rest.find(separator);
        std::wstring field;
        if (p == std::wstring::npos) {
            field = rest;
            rest.clear();
        } else {
            field = rest.substr(0, p);
            rest = rest.substr(p + 1);
        }
        // Each field is handed on before the end test, so "a;b;" gives "a" and "b" with no empty
        // field after the last separator, while "a;;b" gives "a", "" and "b".
        if (!take(i, std::move(field))) return;
        if (IsBlank(rest) || (crLfEnds && rest == L"\r\n")) return;
    }
}

} // namespace

void SplitFields(const std::wstring& text, wchar_t separator, SplitFieldArray& fields, int& count) {
    // Every slot is cleared and count starts at -1, so a blank text leaves count at -1 and every
    // slot empty.
    count = -1;
    for (auto& f : fields)
        f.clear();
    WalkFields(text, separator, true, [&](int i, std::wstring field) {
        // The array holds 901 fields; a text with more separators keeps its last fields in
        // the last slot rather than writing past the array.
        count = std::min(i, kSplitFieldCount - 1);
        fields[static_cast<std::size_t>(count)] = std::move(field);
        return true;
    });
}

std::wstring NormalizeDate(const std::wstring& text) {
    if (text.find(FormatSettings().DateSeparator) != std::wstring::npos) return text;
    SplitFieldArray fields;
    int count = 0;
    SplitFields(text, L'.', fields, count);
    // "1.2.3" gives "3-2-1"; with two parts, "1.2" gives "-2-1", since the missing slot is empty.
    return fields[2] + L"-" + fields[1] + L"-" + fields[0];
}

bool IsNumeric(const std::wstring& text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](wchar_t c) {
        return (c >= L'0' && c <= L'9') || c == L'+' || c == L',' || c == L'-' || c == L'.';
    });
}

int ToIntOrZero(const std::wstring& text) {
    std::wstring t = TrimSpaces(text);
    if (!IsNumeric(t)) return 0;
    std::size_t i = 0;
    bool negative = false;
    if (t[0] == L'+' || t[0] == L'-') {
        negative = t[0] == L'-';
        i = 1;
    }
    long long value = 0;
    // A sign alone leaves no digits, so "+" and "-" raise EConvertError rather than give 0.
    bool digits = i < t.size();
    for (; i < t.size() && digits; ++i) {
        // "1.5" and "1,5" stop at their separator and raise EConvertError.
        if (t[i] < L'0' || t[i] > L'9') {
            digits = false;
            break;
        }
        value = value * 10 + (t[i] - L'0');
        // Reading stops once the value passes 2147483648, so a long run of digits cannot overflow.
        // 2147483648 itself is kept so that "-2147483648" is accepted while "2147483648" fails the
        // range test below.
        if (value > 2147483648LL) digits = false;
    }
    if (negative) value = -value;
    if (!digits || value > 2147483647LL || value < -2147483648LL)
        throw EConvertError(L"'" + t + L"' is not a valid integer value");
    return static_cast<int>(value);
}

std::wstring GetField(std::wstring text, int n, wchar_t separator) {
    std::wstring found;
    WalkFields(std::move(text), separator, false, [&](int i, std::wstring field) {
        // Fields before n are skipped; field n ends the walk at once, and a blank rest that ends
        // it before n leaves "".
        if (i != n) return true;
        found = std::move(field);
        return false;
    });
    return found;
}
