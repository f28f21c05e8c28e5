#pragma once
// A pinned public key: the SHA-256 of a certificate's DER SubjectPublicKeyInfo, the trust
// anchor of a server certificate and of a program's signer alike. The pin texts of the
// deployment, and the SubjectPublicKeyInfo inside a certificate found by walking its fields
// by offset. The platform-free part throws nothing, so it can be compiled natively and fuzzed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using KeyHash = std::array<std::uint8_t, 32>; // SHA-256

// A pin written as exactly 64 hexadecimal digits, either case; nullopt otherwise.
std::optional<KeyHash> ParseKeyPin(std::string_view text);
// Pins separated by commas, each with optional spaces around it; nullopt when any of them is
// not a pin or none is given.
std::optional<std::vector<KeyHash>> ParseKeyPinList(std::string_view text);
// The lower-case hexadecimal form of a hash, as a pin is written.
std::wstring KeyPinText(const KeyHash& hash);

// Where the subjectPublicKeyInfo element (tag, length and contents) of a DER certificate
// lies: Certificate, tbsCertificate, [0] version (optional), serialNumber, signature,
// issuer, validity, subject, subjectPublicKeyInfo. nullopt when the bytes are not such a
// certificate (a length past its container, a long or indefinite length, another tag).
struct DerSpan {
    std::size_t Offset = 0;
    std::size_t Size = 0;
};
std::optional<DerSpan> FindSubjectPublicKeyInfo(const std::uint8_t* der, std::size_t size);

// The pin of a DER certificate's key: SHA-256 over its subjectPublicKeyInfo exactly as the
// certificate carries it (Windows only, util/KeyPin_win.cpp). nullopt when the bytes are not
// a certificate or the platform cannot hash.
std::optional<KeyHash> CertificateKeyHash(const std::uint8_t* der, std::size_t size);
