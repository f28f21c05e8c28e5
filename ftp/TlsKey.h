#pragma once
// The platform-free pieces of a pinned server key: the pin text of the deployment and the
// DER SubjectPublicKeyInfo inside a certificate, found by walking its fields by offset.
// Nothing here throws, so it can be compiled natively and fuzzed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using TlsKeyHash = std::array<std::uint8_t, 32>; // SHA-256

// A pin written as exactly 64 hexadecimal digits, either case; nullopt otherwise.
std::optional<TlsKeyHash> ParseTlsPin(std::string_view text);
// The lower-case hexadecimal form of a hash, as a pin is written.
std::wstring TlsPinText(const TlsKeyHash& hash);

// Where the subjectPublicKeyInfo element (tag, length and contents) of a DER certificate
// lies: Certificate, tbsCertificate, [0] version (optional), serialNumber, signature,
// issuer, validity, subject, subjectPublicKeyInfo. nullopt when the bytes are not such a
// certificate (a length past its container, a long or indefinite length, another tag).
struct DerSpan {
    std::size_t Offset = 0;
    std::size_t Size = 0;
};
std::optional<DerSpan> FindSubjectPublicKeyInfo(const std::uint8_t* der, std::size_t size);
