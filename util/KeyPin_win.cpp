// The pin of a certificate's key, hashed by the platform.

#include <windows.h>

#include <wincrypt.h>

#include "util/KeyPin.h"

std::optional<KeyHash> CertificateKeyHash(const std::uint8_t* der, std::size_t size) {
    // The key is hashed in the very DER form the certificate carries, found by offset.
    const std::optional<DerSpan> spki = FindSubjectPublicKeyInfo(der, size);
    if (!spki) return std::nullopt;
    KeyHash hash{};
    DWORD length = static_cast<DWORD>(hash.size());
    if (!CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, der + spki->Offset,
                               static_cast<DWORD>(spki->Size), hash.data(), &length) ||
        length != hash.size())
        return std::nullopt;
    return hash;
}
