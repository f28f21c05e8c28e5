#pragma once
// Whether a program file carries the Authenticode signature of a pinned key. The platform
// reads the signature and checks its hash against the file; the signer's key is compared with
// the pins here, from the signer's own certificate, never inferred from the platform's verdict.
// With a pin the key is the trust anchor: a chain that ends in a root this machine does not
// trust, cannot be built, or holds an expired certificate is accepted when the signer's key is
// pinned. A missing signature, a hash or a signature that does not match are always refused.
// Nothing here goes to the network: no revocation look-up, no fetching of certificates.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/KeyPin.h"

// What a deployment demands of a fetched program: nothing, or a signature by one of the pins.
struct SignaturePolicy {
    bool required = false;
    std::vector<KeyHash> pins;
};

// What the platform says of a file's signature.
struct SignatureReading {
    std::int32_t verdict = 0;         // WinVerifyTrust's result, an HRESULT
    std::optional<KeyHash> signerKey; // the pin of the signer's certificate, when there is one
};

// Reads the signature of the file held open as file (a Windows HANDLE with read access; path
// names it in the platform's records). The file is read through that handle alone, so the
// answer is about the bytes the caller holds.
SignatureReading ReadSignature(void* file, const std::wstring& path);

enum class SignatureDecision {
    Install,          // signed by a pinned key, the file as it was signed
    NotSigned,        // no signature at all
    Tampered,         // the file or its signature changed after signing
    KeyNotPinned,     // a valid signature by a key that is not pinned
    SignerUnreadable, // the platform accepted a signature but gave no signer's certificate
    Refused,          // the platform refused the signature for another reason
};

// The decision on a reading under the pins.
SignatureDecision DecideSignature(const SignatureReading& reading,
                                  const std::vector<KeyHash>& pins);

// The Polish text of a refusal (any decision but Install) of the fetched file meant to replace
// program; it names the cause, and the key's pin when the key is not pinned.
std::wstring SignatureRefusalText(SignatureDecision decision, const SignatureReading& reading,
                                  const std::wstring& fetched, const std::wstring& program);
