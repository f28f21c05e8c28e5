// The decision on a program's signature, for every verdict the platform may give: the pin
// decides where the platform cannot vouch for the signer, never where the file or its
// signature is wrong. Windows's own chain verdicts do not occur under wine; they are shown
// here on the deciding function.

#include <windows.h>

#include <gtest/gtest.h>

#include "util/SignedFile.h"

namespace {

KeyHash Key(std::uint8_t seed) {
    KeyHash key{};
    key.fill(seed);
    return key;
}

TEST(Signature, TheVerdictAndThePinDecide) {
    const KeyHash pinned = Key(0x11), other = Key(0x22);
    const std::vector<KeyHash> pins = {Key(0x33), pinned};
    enum Signer { None, Pinned, Other };
    struct Case {
        HRESULT verdict;
        Signer signer;
        SignatureDecision decision;
    };
    using D = SignatureDecision;
    const Case cases[] = {
        {S_OK, Pinned, D::Install},
        {S_OK, Other, D::KeyNotPinned},
        {S_OK, None, D::SignerUnreadable},
        // Only the chain of trust is in question: the pin vouches for the signer.
        {CERT_E_UNTRUSTEDROOT, Pinned, D::Install},
        {CERT_E_UNTRUSTEDROOT, Other, D::KeyNotPinned},
        {CERT_E_CHAINING, Pinned, D::Install},
        {CERT_E_CHAINING, Other, D::KeyNotPinned},
        {CERT_E_UNTRUSTEDCA, Pinned, D::Install},
        {CERT_E_UNTRUSTEDTESTROOT, Pinned, D::Install},
        {CERT_E_EXPIRED, Pinned, D::Install},
        {CERT_E_EXPIRED, Other, D::KeyNotPinned},
        {CERT_E_VALIDITYPERIODNESTING, Pinned, D::Install},
        {CRYPT_E_NO_REVOCATION_CHECK, Pinned, D::Install},
        {CRYPT_E_REVOCATION_OFFLINE, Pinned, D::Install},
        {CERT_E_UNTRUSTEDROOT, None, D::SignerUnreadable},
        // A missing signature, a wrong hash or a wrong signature is final, pin or not.
        {TRUST_E_NOSIGNATURE, None, D::NotSigned},
        {TRUST_E_NOSIGNATURE, Pinned, D::NotSigned},
        {TRUST_E_SUBJECT_FORM_UNKNOWN, None, D::NotSigned},
        {TRUST_E_BAD_DIGEST, Pinned, D::Tampered},
        {TRUST_E_BAD_DIGEST, None, D::Tampered},
        {CRYPT_E_HASH_VALUE, Pinned, D::Tampered},
        {NTE_BAD_SIGNATURE, Pinned, D::Tampered},
        // Refusals of the certificate itself, not of the chain: final.
        {CERT_E_REVOKED, Pinned, D::Refused},
        {TRUST_E_EXPLICIT_DISTRUST, Pinned, D::Refused},
        {CERT_E_WRONG_USAGE, Pinned, D::Refused},
        {TRUST_E_CERT_SIGNATURE, Pinned, D::Refused},
        {TRUST_E_TIME_STAMP, Pinned, D::Refused},
        {TRUST_E_SYSTEM_ERROR, Pinned, D::Refused},
        {E_OUTOFMEMORY, Pinned, D::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned long>(c.verdict)
                                        << " signer " << c.signer);
        SignatureReading reading;
        reading.verdict = c.verdict;
        if (c.signer != None) reading.signerKey = c.signer == Pinned ? pinned : other;
        EXPECT_EQ(DecideSignature(reading, pins), c.decision);
    }
    // With no pin at all nothing is installed.
    SignatureReading good;
    good.signerKey = pinned;
    EXPECT_EQ(DecideSignature(good, {}), D::KeyNotPinned);
}

TEST(Signature, EachRefusalNamesItsCause) {
    const std::wstring fetched = L"C:\\Temp\\Prog.exe", program = L"D:\\Firma\\Prog.exe";
    const std::wstring kept =
        L"\r\nPobrany plik usunięto. Nic nie zostało zmienione: kopii zapasowej nie "
        L"utworzono, program D:\\Firma\\Prog.exe i plik UpdateQV.exe "
        L"pozostały bez zmian.";
    SignatureReading reading;
    reading.signerKey = Key(0xAB);
    EXPECT_EQ(SignatureRefusalText(SignatureDecision::NotSigned, reading, fetched, program),
              L"Pobrany plik C:\\Temp\\Prog.exe nie ma podpisu cyfrowego, więc nie jest wersją "
              L"programu podpisaną przez dostawcę." +
                  kept);
    EXPECT_EQ(SignatureRefusalText(SignatureDecision::Tampered, reading, fetched, program),
              L"Zawartość pobranego pliku C:\\Temp\\Prog.exe nie zgadza się z jego podpisem "
              L"cyfrowym: plik zmieniono po podpisaniu." +
                  kept);
    EXPECT_EQ(SignatureRefusalText(SignatureDecision::KeyNotPinned, reading, fetched, program),
              L"Pobrany plik C:\\Temp\\Prog.exe podpisano kluczem, który nie jest kluczem dostawcy "
              L"programu (SHA-256 klucza: "
              L"abababababababababababababababababababababababababababababababab)." +
                  kept);
    EXPECT_EQ(SignatureRefusalText(SignatureDecision::SignerUnreadable, reading, fetched, program),
              L"Nie udało się odczytać certyfikatu, którym podpisano pobrany plik "
              L"C:\\Temp\\Prog.exe." +
                  kept);
    // Another refusal gives the platform's reason and its code.
    reading.verdict = CERT_E_REVOKED;
    const std::wstring revoked =
        SignatureRefusalText(SignatureDecision::Refused, reading, fetched, program);
    const std::wstring start = L"Podpisu cyfrowego pobranego pliku C:\\Temp\\Prog.exe nie można "
                               L"przyjąć: ";
    const std::wstring end = L" (kod 0x800B010C)." + kept;
    ASSERT_GT(revoked.size(), start.size() + end.size());
    EXPECT_EQ(revoked.substr(0, start.size()), start);
    EXPECT_EQ(revoked.substr(revoked.size() - end.size()), end);
}

} // namespace
