// "START" with links to folders on its way, made under wine as Unix links from the Linux side
// (FolderLink): the program's folder reached through a link, a TEMP folder reached through
// one, and a TEMP that is a link to the program's folder. Links to files, and links that lead
// nowhere, cannot be made under wine (kNoFileLinks); the fetch's refusal of a link at its
// local path is tried where the system makes them (transfer_tests).

#include <windows.h>

#include <string>

#include "CorrectionFixture.h"
#include "util/pres.h"

namespace {

const std::wstring kCorrected = L"Wykonano korektę adresu Serwera Aktualizacji !";

// The program as installed and the firm's build: real x64 programs, told apart by the bytes
// after their sections.
const std::string& InstalledBuild() {
    static const std::string bytes = TinyProgram(L"x64") + "installed" + std::string(3000, 'i');
    return bytes;
}
const std::string& FirmBuild() {
    static const std::string bytes = PaddedImage(TinyProgram(L"x64"), "the firm's build", 100000);
    return bytes;
}

struct CorrectionThroughLinks : CorrectionFixture {
    // Tavrin.exe in folder, dated before the cut-off, with UpdateQV.exe beside it.
    std::wstring Install(const std::wstring& folder) {
        const std::wstring program = WriteFileAt(folder + L"\\Tavrin.exe", InstalledBuild());
        SetFileLocalTime(program, 2020, 1, 10, 8, 30);
        WriteFileAt(folder + L"\\UpdateQV.exe", "updater");
        return program;
    }
    // The firm list and the firm's build on the server, the firm picked, the program chosen
    // (through whatever path) and "START" pressed.
    void Start(const std::wstring& chosen) {
        StartServer("Alfa\r\n");
        ServerFile(L"Alfa\\Tavrin.exe", FirmBuild());
        window.LoadFirmList();
        PickFirm(L"Alfa");
        Choose(chosen);
        ASSERT_EQ(window.L_Prog.Text(), L"DO AKTUALIZACJI");
        window.SBt_Start.Click();
    }
    std::vector<std::wstring> BoxTexts() {
        std::vector<std::wstring> texts;
        for (const auto& box : Boxes())
            texts.push_back(box.text);
        return texts;
    }
    void ExpectCorrected(const std::wstring& folder) {
        EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{kCorrected});
        EXPECT_TRUE(ReadFileBytes(folder + L"\\Tavrin.exe") == FirmBuild());
        EXPECT_TRUE(ReadFileBytes(folder + L"\\Tavrin.esa") == InstalledBuild());
        EXPECT_FALSE(FileExists(folder + L"\\UpdateQV.exe"));
    }
};

// The program chosen through a link to its folder is corrected where it lies: the backup
// beside it, the new build in its place, the updater gone, the link left as it was.
TEST_F(CorrectionThroughLinks, TheProgramsFolderReachedThroughALink) {
    const std::wstring folder = install / L"Program";
    Install(folder);
    const FolderLink link(install / L"Skrót", folder);
    Start(link.Path() + L"\\Tavrin.exe");
    ExpectCorrected(folder);
    EXPECT_TRUE(IsLink(link.Path()));
    EXPECT_TRUE(ReadFileBytes(temp / L"Tavrin.exe") == FirmBuild());
}

// A TEMP folder reached through a link takes the firm list and the download where the link
// leads; the program is corrected.
TEST_F(CorrectionThroughLinks, ATempFolderReachedThroughALink) {
    const std::wstring folder = install / L"Program";
    const std::wstring program = Install(folder);
    const std::wstring downloads = temp / L"pobrane";
    ASSERT_TRUE(CreateDirectoryW(downloads.c_str(), nullptr));
    const FolderLink link(temp / L"TEMP-link", downloads);
    SetTemp(link.Path().c_str());
    Start(program);
    ExpectCorrected(folder);
    EXPECT_TRUE(ReadFileBytes(downloads + L"\\Tavrin.exe") == FirmBuild());
    EXPECT_TRUE(FileExists(downloads + L"\\firmy.txt"));
    EXPECT_TRUE(IsLink(link.Path()));
}

// A TEMP folder that is a link to the program's folder makes the download's path the
// program itself: refused before anything is removed, as for any other spelling of it.
TEST_F(CorrectionThroughLinks, ATempFolderThatIsALinkToTheProgramsFolder) {
    const std::wstring folder = install / L"Program";
    const std::wstring program = Install(folder);
    const FolderLink link(temp / L"TEMP-link", folder);
    SetTemp(link.Path().c_str());
    Start(program);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::wstring>{
                  L"Wskazany plik programu " + program +
                  L" jest tym samym plikiem, do którego korekta pobiera nową wersję (" +
                  link.Path() +
                  L"\\Tavrin.exe): pobieranie usunęłoby program. Nic nie zostało zmienione."
                  L"\r\nWskaż program zainstalowany poza folderem TEMP."});
    EXPECT_TRUE(ReadFileBytes(program) == InstalledBuild());
    EXPECT_TRUE(FileExists(folder + L"\\UpdateQV.exe"));
    EXPECT_FALSE(EntryExists(folder + L"\\Tavrin.esa"));
    for (const std::string& line : server->Transcript())
        EXPECT_NE(line, "RETR //Upgrade/Tavrin/Alfa/Tavrin.exe");
}

} // namespace
