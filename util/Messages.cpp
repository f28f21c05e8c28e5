/*
 * Shows modal boxes and plays tone sequences. ReportIf plays its tone sequence through SoundSignal
 * first and then shows the box through ShowBox; its byte overload maps outside codes onto BoxKind
 * before doing the same. SoundSignal builds each sequence with ToneSequence and plays it tone by
 * tone, so clearing SoundsEnabled also silences ReportIf's tones.
 */
#include "util/Messages.h"

#include <vector>

#include "util/Bleeper.h"

bool SoundsEnabled = true;

bool ReportIf(bool condition, const std::wstring& message, std::uint8_t sound, BoxKind kind) {
    // Returns the condition as it is, so a caller can stop on true.
    if (!condition) return false;
    if (sound != kNoTone) SoundSignal(sound);
    ShowBox(kind, message);
    return true;
}

bool ReportIf(bool condition, const std::wstring& message, std::uint8_t sound, std::uint8_t kind) {
    // The codes are the box kinds' own values (util/UiHooks.h).
    return ReportIf(condition, message, sound,
                    kind <= static_cast<std::uint8_t>(BoxKind::Plain) ? static_cast<BoxKind>(kind)
                                                                      : BoxKind::Plain);
}

void ShowInfo(const std::wstring& message) {
    ShowBox(BoxKind::Information, message);
}

namespace {

struct Tone {
    std::uint16_t frequency;
    std::int32_t ms;
};

std::vector<Tone> ToneSequence(std::uint8_t kind) {
    std::vector<Tone> seq;
    switch (kind) {
    case 0:
        seq = {{55, 200}};
        break;
    case 1:
        seq = {{2456, 185}, {1081, 19}, {975, 74}, {2319, 88}};
        break;
    case 2:
        seq = {{600, 102}, {1100, 185}, {800, 88}, {800, 5}};
        break;
    case 3:
        seq = {{300, 74}, {1800, 33}, {462, 46}, {600, 5}};
        break;
    case 4:
        seq = {{300, 150}, {1800, 80}, {600, 100}};
        break;
    case 5:
        // Kind 5 plays its four tones twice, eight in all.
        for (int twice = 0; twice < 2; ++twice)
            seq.insert(seq.end(), {{800, 90}, {250, 30}, {55, 60}, {1600, 70}});
        break;
    case 6:
        seq.push_back({55, 300});
        // Twenty tones of 35 ms, rising from 200 Hz (n 20) to 580 Hz (n 1) in steps of 20; kind 7
        // plays the same tones falling.
        for (int n = 20; n >= 1; --n)
            seq.push_back({static_cast<std::uint16_t>(600 - 20 * n), 35});
        break;
    case 7:
        for (int n = 1; n <= 20; ++n)
            seq.push_back({static_cast<std::uint16_t>(600 - 20 * n), 35});
        seq.push_back({55, 300});
        break;
    default:
        break;
    }
    return seq;
}

} // namespace

void SoundSignal(std::uint8_t kind) {
    // kNoTone and every kind above 7 return here before any sequence is built.
    if (!SoundsEnabled || kind > 7) return;
    for (const Tone& t : ToneSequence(kind))
        PlayTone(t.frequency, t.ms);
}
