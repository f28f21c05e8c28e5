/*
 * Verifies a fetched program's Authenticode signature and decides on it against pinned keys.
 * ReadSignature has WinVerifyTrust verify the file through the open handle, reads the first
 * signer's leaf certificate into a key hash while the verification state is open, and closes that
 * state through TrustState. DecideSignature turns the verdict and that key into a decision, and
 * SignatureRefusalText words every decision but Install, expecting the decision DecideSignature
 * gave for the same reading.
 */
#include "util/SignedFile.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>

#include "util/Errors.h"
#include "util/OwnedHandle.h"

// The verdict field holds WinVerifyTrust's LONG, so both must be the same size for the value to
// pass unchanged.
static_assert(sizeof(SignatureReading::verdict) == sizeof(LONG), "WinVerifyTrust's result");

namespace {

// Verdicts about the chain of trust alone: the signature and the hash are sound, but the
// platform cannot vouch for the signer (a root it does not trust, a chain it cannot build, a
// certificate past its time, revocation that was not looked up). A pin vouches for the signer
// instead.
bool ChainVerdict(LONG verdict) {
    switch (verdict) {
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_UNTRUSTEDCA:
    case CERT_E_CHAINING:
    case CERT_E_EXPIRED:
    case CERT_E_VALIDITYPERIODNESTING:
    case CERT_E_REVOCATION_FAILURE:
    case CRYPT_E_NO_REVOCATION_CHECK:
    case CRYPT_E_REVOCATION_OFFLINE:
        return true;
    default:
        return false;
    }
}

// The state a verification keeps in its data (hWVTStateData) for reading the signer, closed
// through the same data and action.
struct TrustStateKind {
    using Value = WINTRUST_DATA*;
    // ReadSignature passes null when verification left no state data, so Free is never called with
    // null.
    static Value None() noexcept { return nullptr; }
    static bool Free(Value data) noexcept {
        // The state is closed through the same data and action as the verify, with only the state
        // action switched to close.
        data->dwStateAction = WTD_STATEACTION_CLOSE;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, data) ==
               ERROR_SUCCESS;
    }
};
using TrustState = Owned<TrustStateKind>;

std::wstring Hex32(std::uint32_t value) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text = L"0x";
    // Eight digits, most significant first: 255 gives "0x000000FF".
    for (int shift = 28; shift >= 0; shift -= 4)
        text += digits[(value >> shift) & 15];
    return text;
}

} // namespace

SignatureReading ReadSignature(void* file, const std::wstring& path) {
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = file;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // No revocation look-up and no certificate fetched from the network: only what the file
    // and this machine hold.
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

    SignatureReading reading;
    reading.verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The state is held whatever the verdict, so the signer is read even for a chain verdict. It
    // is declared after data and destroyed first, while the data it closes through still exists.
    const TrustState state(data.hWVTStateData ? &data : nullptr);
    if (!state.Valid()) return reading;
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    // Index 0 is the first signer; FALSE asks for the signer itself, not a counter-signer.
    CRYPT_PROVIDER_SGNR* signer =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    // The first certificate of the signer's chain is the signer's own.
    CRYPT_PROVIDER_CERT* leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    // When any step yields nothing, signerKey stays empty, and DecideSignature gives
    // SignerUnreadable unless the verdict has already decided.
    if (leaf && leaf->pCert)
        reading.signerKey =
            CertificateKeyHash(leaf->pCert->pbCertEncoded, leaf->pCert->cbCertEncoded);
    return reading;
}

SignatureDecision DecideSignature(const SignatureReading& reading,
                                  const std::vector<KeyHash>& pins) {
    const LONG verdict = reading.verdict;
    // These verdicts are decided before chain verdicts are let through, so no pin can accept a
    // missing signature or a mismatched hash.
    switch (verdict) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
        return SignatureDecision::NotSigned;
    case TRUST_E_BAD_DIGEST:
    case CRYPT_E_HASH_VALUE:
    case NTE_BAD_SIGNATURE:
        return SignatureDecision::Tampered;
    default:
        break;
    }
    // Success and chain verdicts go on to the pin check: CERT_E_EXPIRED with a pinned signer key
    // gives Install, and with an unpinned key KeyNotPinned.
    if (verdict != ERROR_SUCCESS && !ChainVerdict(verdict)) return SignatureDecision::Refused;
    if (!reading.signerKey) return SignatureDecision::SignerUnreadable;
    // The key must equal one pin exactly; with no pins, every readable signer gives KeyNotPinned.
    return std::find(pins.begin(), pins.end(), *reading.signerKey) != pins.end()
               ? SignatureDecision::Install
               : SignatureDecision::KeyNotPinned;
}

std::wstring SignatureRefusalText(SignatureDecision decision, const SignatureReading& reading,
                                  const std::wstring& fetched, const std::wstring& program) {
    std::wstring cause;
    switch (decision) {
    case SignatureDecision::Install:
        return {};
    case SignatureDecision::NotSigned:
        cause = L"Pobrany plik " + fetched +
                L" nie ma podpisu cyfrowego, więc nie jest wersją programu podpisaną przez "
                L"dostawcę.";
        break;
    case SignatureDecision::Tampered:
        cause = L"Zawartość pobranego pliku " + fetched +
                L" nie zgadza się z jego podpisem cyfrowym: plik zmieniono po podpisaniu.";
        break;
    case SignatureDecision::KeyNotPinned:
        cause = L"Pobrany plik " + fetched +
                L" podpisano kluczem, który nie jest kluczem dostawcy programu (SHA-256 klucza: " +
                KeyPinText(*reading.signerKey) + L").";
        break;
    case SignatureDecision::SignerUnreadable:
        cause =
            L"Nie udało się odczytać certyfikatu, którym podpisano pobrany plik " + fetched + L".";
        break;
    case SignatureDecision::Refused: {
        // The HRESULT's bits are read as unsigned for the message lookup and the hexadecimal code.
        const auto code = static_cast<std::uint32_t>(reading.verdict);
        std::wstring reason = SystemErrorMessage(code);
        // A reason ending in "." loses it, since the sentence goes on with the code in brackets.
        if (!reason.empty() && reason.back() == L'.') reason.pop_back();
        cause = L"Podpisu cyfrowego pobranego pliku " + fetched + L" nie można przyjąć: " + reason +
                L" (kod " + Hex32(code) + L").";
        break;
    }
    }
    // Every refusal ends with the same second line after CR LF, naming program.
    return cause +
           L"\r\nPobrany plik usunięto. Nic nie zostało zmienione: kopii zapasowej nie utworzono, "
           L"program " +
           program + L" i plik UpdateQV.exe pozostały bez zmian.";
}
