#pragma once
// Short texts: at most 255 bytes in code page 1250, on every Windows whatever its ANSI code
// page (the tool is Polish and its built-in scrambled values must decode alike everywhere).
// A character code page 1250 cannot hold becomes "?". Needs no platform.

#include <cstddef>
#include <string>

using ShortString = std::string;
inline constexpr std::size_t kShortTextMax = 255;

std::string ToCp1250(const std::wstring& text);    // no length limit
std::wstring FromCp1250(const std::string& bytes); // no length limit
ShortString ToShort(const std::wstring& text);     // cut after the 255th character
std::wstring FromShort(const ShortString& bytes);
// Upper and lower case of one code page 1250 byte (Polish letters included).
unsigned char AnsiUpperByte(unsigned char b);
unsigned char AnsiLowerByte(unsigned char b);
