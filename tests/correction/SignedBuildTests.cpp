// A deployment that requires signed builds: only a build signed by a pinned key replaces the
// program; every other one is refused with its cause, and nothing changes. The builds are the
// test's tiny x64 program signed at test time (tests/signing/signing.py cases).

#include <windows.h>

#include <functional>

#include "CorrectionFixture.h"
#include "upgrade/Unv_Upgr.h"
#include "util/Utf8.h"
#include "util/pres.h"

namespace {

const std::string& InstalledBuild() {
    static const std::string bytes =
        TinyProgram(L"x64") + "installed build" + std::string(3000, 'i');
    return bytes;
}

// A file of the signing cases, made beside this test program.
std::string Signed(const std::wstring& name) {
    return ReadFileBytes(ProgramFolder() + L"signed\\" + name);
}
// A pin as the signing script wrote it: 64 lower-case hexadecimal digits.
std::string PinText(const std::wstring& name) {
    std::string text = Signed(name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}
KeyHash Pin(const std::wstring& name) {
    const std::optional<KeyHash> pin = ParseKeyPin(PinText(name));
    EXPECT_TRUE(pin) << PinText(name);
    return pin.value_or(KeyHash{});
}

struct SignedBuild : CorrectionFixture {
    std::wstring prog;

    void Correct(const std::string& serverBuild, std::vector<KeyHash> pins) {
        for (const wchar_t* name : {L"Prog.exe", L"Prog.esa", L"UpdateQV.exe"})
            DeleteFileW((install / name).c_str());
        DeleteFileW((temp / L"Prog.exe").c_str());
        prog = InstallDue(L"Prog.exe", InstalledBuild(), serverBuild);
        window.Signature = SignaturePolicy{true, std::move(pins)};
        window.SBt_Start.Click();
    }
};

TEST_F(SignedBuild, OnlyABuildSignedByAPinnedKeyReplacesTheProgram) {
    const KeyHash vendor = Pin(L"vendor.pin"), other = Pin(L"other.pin");
    const std::wstring fetched = temp / L"Prog.exe";
    const std::wstring kept =
        L"\r\nPobrany plik usunięto. Nic nie zostało zmienione: kopii zapasowej nie "
        L"utworzono, program " +
        (install / L"Prog.exe") + L" i plik UpdateQV.exe pozostały bez zmian.";
    struct Case {
        const char* name;
        std::wstring file;
        std::vector<KeyHash> pins;
        std::wstring refusal; // empty: the build is installed
    };
    const Case cases[] = {
        {"signed by the pinned key", L"signed.exe", {vendor}, L""},
        // The pin is the trust anchor: the certificate's dates do not count.
        {"pinned key, certificate expired", L"expired.exe", {vendor}, L""},
        // While a key is rolled, the old and the new one are both pinned.
        {"the second of two pins", L"other.exe", {vendor, other}, L""},
        {"not signed",
         L"unsigned.exe",
         {vendor},
         L"Pobrany plik " + fetched +
             L" nie ma podpisu cyfrowego, więc nie jest wersją programu podpisaną przez dostawcę." +
             kept},
        {"changed after signing",
         L"tampered.exe",
         {vendor},
         L"Zawartość pobranego pliku " + fetched +
             L" nie zgadza się z jego podpisem cyfrowym: plik zmieniono po podpisaniu." + kept},
        {"signed by a key that is not pinned",
         L"other.exe",
         {vendor},
         L"Pobrany plik " + fetched +
             L" podpisano kluczem, który nie jest kluczem dostawcy programu (SHA-256 klucza: " +
             FromUtf8(PinText(L"other.pin")) + L")." + kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string build = Signed(c.file);
        Correct(build, c.pins);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        if (c.refusal.empty()) {
            TempLockFreeAtBoxes();
            EXPECT_EQ(boxes[0].text, L"Wykonano korektę adresu Serwera Aktualizacji !");
            EXPECT_TRUE(ReadFileBytes(prog) == build);
            EXPECT_TRUE(ReadFileBytes(install / L"Prog.esa") == InstalledBuild());
            EXPECT_FALSE(EntryExists(install / L"UpdateQV.exe"));
            continue;
        }
        EXPECT_EQ(boxes[0].kind, gui::MsgKind::Error);
        EXPECT_EQ(boxes[0].text, c.refusal);
        EXPECT_EQ(TempLockFreeAtBoxes(), std::vector<bool>{true}) << "the TEMP copy's lock";
        // Nothing has changed, and the refused build is not left in TEMP to be run by hand.
        EXPECT_TRUE(ReadFileBytes(prog) == InstalledBuild());
        EXPECT_FALSE(EntryExists(install / L"Prog.esa"));
        EXPECT_EQ(ReadFileBytes(install / L"UpdateQV.exe"), "updater");
        EXPECT_FALSE(EntryExists(fetched));
        EXPECT_FALSE(EntryExists(prog + L".korekta-nowy"));
        EXPECT_EQ(window.L_Prog.Text(), L"DO AKTUALIZACJI");
        EXPECT_TRUE(window.Tmr.Enabled());
        EXPECT_FALSE(transfer.Visible());
    }
}

// The signature is read from the file held open, whatever its path names meanwhile: what the
// check judges is what the correction installs.
TEST(SignatureReading, IsAboutTheFileHeldOpen) {
    const std::wstring folder = ProgramFolder() + L"signed\\";
    struct Case {
        const wchar_t* held;
        const wchar_t* named;
        HRESULT verdict;
        bool vendorKey;
    };
    const Case cases[] = {
        {L"signed.exe", L"unsigned.exe", S_OK, true},
        {L"unsigned.exe", L"signed.exe", TRUST_E_NOSIGNATURE, false},
        {L"tampered.exe", L"signed.exe", TRUST_E_BAD_DIGEST, false},
        {L"other.exe", L"signed.exe", S_OK, false},
    };
    const KeyHash vendor = Pin(L"vendor.pin");
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.held));
        const FileHandle held(CreateFileW((folder + c.held).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.Valid());
        const SignatureReading reading = ReadSignature(held.Get(), folder + c.named);
        EXPECT_EQ(reading.verdict, c.verdict);
        EXPECT_EQ(reading.signerKey && *reading.signerKey == vendor, c.vendorKey);
        if (c.verdict == S_OK) {
            EXPECT_TRUE(reading.signerKey);
        }
    }
}

} // namespace
