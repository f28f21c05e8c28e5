/*
 * Turns pin texts into 32-byte hashes, either one pin or a comma-separated list with spaces
 * trimmed around each item, and turns a hash back into lower-case hex. FindSubjectPublicKeyInfo
 * walks a DER certificate by offset with ReadElement. ReadElement reads one tag-and-length header
 * and checks that the contents fit inside the container's end. Each later field is read from the
 * previous field's End, bounded by the tbsCertificate's End.
 */
#include "util/KeyPin.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One DER element at `at` within [0, end): its tag, where its contents begin and end.
struct Element {
    std::uint8_t Tag = 0;
    std::size_t Start = 0; // the tag's offset
    std::size_t Body = 0;  // the contents' offset
    std::size_t End = 0;   // one past the contents
};

std::optional<Element> ReadElement(const std::uint8_t* der, std::size_t at, std::size_t end) {
    // A tag byte and at least one length byte must fit before the end.
    if (at >= end || end - at < 2) return std::nullopt;
    Element e;
    e.Start = at;
    e.Tag = der[at];
    if ((e.Tag & 0x1F) == 0x1F) return std::nullopt; // multi-byte tags: none in these fields
    std::size_t p = at + 1;
    std::size_t length = der[p++];
    // In the long form, the low seven bits count the big-endian length bytes that follow, so 0x82
    // 0x01 0x2C gives a length of 300.
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        // Indefinite lengths are not DER; four bytes of length are far beyond a certificate.
        if (count == 0 || count > 4 || end - p < count) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | der[p++];
    }
    // Comparing the remaining room rather than p + length keeps a huge length from wrapping past
    // end.
    if (end - p < length) return std::nullopt;
    e.Body = p;
    e.End = p + length;
    return e;
}

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kVersion = 0xA0; // [0] EXPLICIT, constructed

} // namespace

std::optional<KeyHash> ParseKeyPin(std::string_view text) {
    // 64 digits make exactly 32 bytes, so both a shorter and a longer text are refused.
    if (text.size() != 64) return std::nullopt;
    KeyHash hash{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "7f" gives 7 * 16 + 15 = 127.
        hash[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return hash;
}

std::optional<std::vector<KeyHash>> ParseKeyPinList(std::string_view text) {
    std::vector<KeyHash> pins;
    // An empty text, or an empty item between commas, fails ParseKeyPin, so the whole list is
    // refused.
    for (;;) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        const std::optional<KeyHash> pin = ParseKeyPin(item);
        if (!pin) return std::nullopt;
        pins.push_back(*pin);
        if (comma == std::string_view::npos) return pins;
        text.remove_prefix(comma + 1);
    }
}

std::wstring KeyPinText(const KeyHash& hash) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    for (std::uint8_t b : hash) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<DerSpan> FindSubjectPublicKeyInfo(const std::uint8_t* der, std::size_t size) {
    if (!der) return std::nullopt;
    const auto certificate = ReadElement(der, 0, size);
    if (!certificate || certificate->Tag != kSequence) return std::nullopt;
    const auto tbs = ReadElement(der, certificate->Body, certificate->End);
    if (!tbs || tbs->Tag != kSequence) return std::nullopt;
    auto field = ReadElement(der, tbs->Body, tbs->End);
    // When the optional version is present, serialNumber is the element after it.
    if (field && field->Tag == kVersion) field = ReadElement(der, field->End, tbs->End);
    if (!field || field->Tag != kInteger) return std::nullopt; // serialNumber
    // signature, issuer, validity, subject: four sequences, then the key.
    for (int i = 0; i < 5; ++i) {
        field = ReadElement(der, field->End, tbs->End);
        if (!field || field->Tag != kSequence) return std::nullopt;
    }
    // The span starts at the element's tag, so it covers the tag and length bytes as well as the
    // contents.
    return DerSpan{field->Start, field->End - field->Start};
}
