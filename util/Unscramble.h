#pragma once
// The unscrambling of the built-in credentials: the text-key form (with its marks for
// upper-case and Polish letters) and the digit form. Needs no platform.

#include <string>

#include "util/ShortText.h"

// The plain bytes of a scrambled text s under key (an empty or blank key gives ""), each
// byte shifted back by its key letter (upper-cased; "X" past the key's end) and lowered.
// withMarks: s may carry "text!upper#polish$ziet", digit positions (1-9) of the bytes to
// make upper-case, Polish or "ż"; a position past the end is left out. A mark that is
// numeric but no integer raises EConvertError.
ShortString UnscrambleText(ShortString s, const ShortString& key, bool withMarks);
// Each group of three digits is one character, whose code is the group's value less one; a
// rest of fewer than three digits is left out.
std::wstring UnscrambleDigits(const std::wstring& text);
// The bytes with each of the plain letters A a C c E e L l N n O o S s Z z turned into its
// Polish letter (Ą ą Ć ć ... Ż ż).
std::wstring ToPolishLetters(const ShortString& bytes);
