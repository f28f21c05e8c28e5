#pragma once
// Text and path helpers: trimming and replacing, folder texts, path parts, the blank test,
// fields cut at a separator, numbers read from texts, and the date text normalisation.
// Needs no platform.

#include <array>
#include <cstdint>
#include <string>

#include "util/DateTime.h"
#include "util/ShortText.h"

std::wstring TrimSpaces(const std::wstring& text); // only the space character
std::wstring ReplaceChar(const std::wstring& text, wchar_t find, wchar_t put);
std::wstring RemoveChar(const std::wstring& text, wchar_t ch);
// Replaces find again and again, each search from the start; an empty find changes nothing.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& find,
                        const std::wstring& replacement);
// Trims spaces, cuts at 255 characters and appends "\" when the last character is not one
// (the sum cut at 255 again).
std::wstring WithBackslash(const ShortString& text);
// A folder path for joining names to: trims spaces and appends "\" when the last character
// is not one ("\" alone for an empty text). Every character is kept, at any length: local
// paths are never squeezed through a code page.
std::wstring FolderWithBackslash(const std::wstring& folder);
// A moment as "YYYYMMDDghhmmss" (the time separator of the regional settings stays between
// the time's parts; at exactly midnight only the date).
std::wstring CompactTimestamp(TDateTime moment);

// Path parts, split at the last "\" or ":".
std::wstring ExtractFileName(const std::wstring& path); // after the last "\" or ":"
std::wstring ExtractFilePath(const std::wstring& path); // up to and including it
std::string ExtractFileName(const std::string& path);   // the same for code-page names
std::string ExtractFilePath(const std::string& path);
// The extension of the file-name part from its last "." ("" when it has none).
std::wstring ExtractFileExt(const std::wstring& path);
// The path with the extension of its file-name part replaced (or ext appended).
std::wstring ChangeFileExt(const std::wstring& path, const std::wstring& ext);

std::wstring RepeatChar(wchar_t ch, std::int32_t count); // at most 255 copies
// Whether the text is empty or all spaces, or all NUL characters (a mix of the two is not).
bool IsBlank(const std::wstring& text);

inline constexpr int kSplitFieldCount = 901;
using SplitFieldArray = std::array<std::wstring, kSplitFieldCount>;
// The text cut at each separator into fields[0..count] (count: the last index used; -1 for
// a blank text). A blank rest, or a rest of CR LF, after a separator ends the split. The
// array holds 901 fields; past them the later fields overwrite the last slot. Every slot
// not filled is empty.
void SplitFields(const std::wstring& text, wchar_t separator, SplitFieldArray& fields, int& count);
// Field n (from 0) of the text cut at each separator, a blank rest ending the fields; "" for
// a blank text or a field past the last.
std::wstring GetField(std::wstring text, int n, wchar_t separator);

// The integer value of a numeric text (after TrimSpaces), 0 for any other text. A text that
// is numeric in form but no integer ("+", "1.5") raises EConvertError.
int ToIntOrZero(const std::wstring& text);
bool IsNumeric(const std::wstring& text);

// A date text holding the regional date separator, as it is; otherwise "D.M.Y" (any
// number of "."-separated parts) given as "Y-M-D" from its first three parts, empty where
// a part is missing.
std::wstring NormalizeDate(const std::wstring& text);
