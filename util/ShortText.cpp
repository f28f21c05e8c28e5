/*
 * Converts between wide text and code page 1250 bytes, one byte per character, through the cp1250
 * tables; the short forms cut at 255 characters before converting, so a short string stays within
 * 255 bytes.
 */
#include "util/ShortText.h"

#include <algorithm>

#include "util/Cp1250.h"

std::string ToCp1250(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t ch : text) {
        // A negative result means the character has no byte; it becomes "?".
        int b = cp1250::FromUnicode(static_cast<char32_t>(ch));
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::wstring FromCp1250(const std::string& bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (char b : bytes)
        out.push_back(static_cast<wchar_t>(cp1250::ToUnicode(static_cast<unsigned char>(b))));
    return out;
}

ShortString ToShort(const std::wstring& text) {
    return ToCp1250(text.substr(0, std::min(text.size(), kShortTextMax)));
}

std::wstring FromShort(const ShortString& bytes) {
    return FromCp1250(bytes.substr(0, std::min(bytes.size(), kShortTextMax)));
}

unsigned char AnsiUpperByte(unsigned char b) {
    return cp1250::ToUpper(b);
}
unsigned char AnsiLowerByte(unsigned char b) {
    return cp1250::ToLower(b);
}
