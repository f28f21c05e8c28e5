#pragma once
// Messages and sound signals: the guard that reports a refusal in a modal box, the
// information box, and the tone sequences.

#include <cstdint>
#include <string>

#include "util/UiHooks.h"

// Lets SoundSignal play; set from the program's start, nothing clears it.
extern bool SoundsEnabled;

// The tone sequences are kinds 0 to 7; this kind plays none.
inline constexpr std::uint8_t kNoTone = 8;

// When condition holds: plays the tone sequence sound (kNoTone: none), shows a modal box of
// the given kind with one OK button and returns true. Otherwise returns false.
bool ReportIf(bool condition, const std::wstring& message, std::uint8_t sound, BoxKind kind);
// The same with the box kind as its byte code, as callers from outside pass it: 0 warning,
// 1 error, 2 information, 3 confirmation, 4 plain, any other code plain.
bool ReportIf(bool condition, const std::wstring& message, std::uint8_t sound, std::uint8_t kind);
// A modal information box with one OK button.
void ShowInfo(const std::wstring& message);
// Plays the tone sequence of kind 0 to 7; other kinds play nothing.
void SoundSignal(std::uint8_t kind);
