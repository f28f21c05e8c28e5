/*
 * Recovers scrambled bytes by shifting each one back by its key letter, then applies
 * digit-position marks that make bytes Polish, upper-case or "ż"; it also decodes three-digit
 * groups into characters. The marks are split off before the shifting and applied after the
 * lowering, so an upper-case mark survives.
 */
#include "util/Unscramble.h"

#include "util/Cp1250.h"
#include "util/Text.h"

std::wstring ToPolishLetters(const ShortString& bytes) {
    ShortString out = bytes;
    for (char& b : out)
        b = static_cast<char>(cp1250::ToPolish(static_cast<unsigned char>(b)));
    return FromShort(out);
}

namespace {

// Puts b at the 1-based position p of r in place of the byte there; past the end it is
// appended, before the first position it is inserted at the front. Short texts stay at
// 255 bytes.
void ReplaceByteAt(ShortString& r, int p, char b) {
    if (p < 1) {
        r.insert(r.begin(), b);
    } else if (static_cast<std::size_t>(p) <= r.size()) {
        r[static_cast<std::size_t>(p) - 1] = b;
    } else {
        r.push_back(b);
    }
    // Caps the result at kShortTextMax, so an insertion into a full text drops its last byte.
    if (r.size() > kShortTextMax) r.resize(kShortTextMax);
}

} // namespace

ShortString UnscrambleText(ShortString s, const ShortString& key, bool withMarks) {
    std::wstring upper, polish, ziet;
    if (withMarks) {
        std::wstring text = FromShort(s);
        // The marks nest: '#' is sought only in the part after '!', and '$' only in the part after
        // '#'.
        if (text.find(L'!') != std::wstring::npos) {
            upper = GetField(text, 1, L'!');
            text = GetField(text, 0, L'!');
        }
        if (upper.find(L'#') != std::wstring::npos) {
            polish = GetField(upper, 1, L'#');
            upper = GetField(upper, 0, L'#');
        }
        if (polish.find(L'$') != std::wstring::npos) {
            ziet = GetField(polish, 1, L'$');
            polish = GetField(polish, 0, L'$');
        }
        s = ToShort(text);
    }

    ShortString r;
    if (!TrimSpaces(FromShort(key)).empty()) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            unsigned char k = i < key.size() ? static_cast<unsigned char>(key[i]) : 'X';
            if (k >= 'a' && k <= 'z') k = static_cast<unsigned char>(k - 0x20);
            const int c = static_cast<unsigned char>(s[i]) - 47;
            const int v = k - 31;
            // For example, byte 'Z' (90) under key 'A' (65) gives c=43 and v=34; since c>=v, the
            // result is 43-34+31=40.
            const int b = c >= v ? c - v + 31 : c - v + 96;
            r.push_back(static_cast<char>(b & 0xFF));
        }
    }
    // Lowering comes before the marks, so it cannot undo an upper-case mark.
    for (char& b : r)
        b = static_cast<char>(AnsiLowerByte(static_cast<unsigned char>(b)));

    // A Polish or upper-case mark past the end has no byte to change: it is left out.
    auto byteAt = [&r](int p, unsigned char& out) {
        if (p < 1 || static_cast<std::size_t>(p) > r.size()) return false;
        out = static_cast<unsigned char>(r[static_cast<std::size_t>(p) - 1]);
        return true;
    };
    for (wchar_t d : polish) {
        int p = ToIntOrZero(std::wstring(1, d));
        unsigned char b = 0;
        if (byteAt(p, b)) ReplaceByteAt(r, p, ToShort(ToPolishLetters(ShortString(1, b)))[0]);
    }
    // Unlike the other marks, a ziet position is not checked: below 1 the byte is inserted at the
    // front, and past the end it is appended.
    for (wchar_t d : ziet)
        ReplaceByteAt(r, ToIntOrZero(std::wstring(1, d)), static_cast<char>(cp1250::kSmallZiet));
    // Upper marks run after the Polish ones, so a position in both gets its Polish letter
    // upper-cased.
    for (wchar_t d : upper) {
        int p = ToIntOrZero(std::wstring(1, d));
        unsigned char b = 0;
        if (byteAt(p, b)) ReplaceByteAt(r, p, static_cast<char>(AnsiUpperByte(b)));
    }
    return r;
}

std::wstring UnscrambleDigits(const std::wstring& text) {
    std::wstring out;
    const std::size_t n = text.size() / 3;
    out.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        int d = ToIntOrZero(text.substr(3 * j, 3));
        // For example, "066" gives 65, which is 'A', and "000" wraps to 0xFFFF.
        out.push_back(static_cast<wchar_t>(static_cast<unsigned>(d - 1) & 0xFFFF));
    }
    return out;
}
