#pragma once
// The main window and the FTP transfer window under the headless backend, a TEMP folder of
// the test's own, and an update server with the deployment's credentials.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FtpTestServer.h"
#include "TestFolder.h"
#include "TestProcess.h"
#include "app/Vyt_Main.h"
#include "ftp/Unv_CFtp.h"
#include "gui/Headless.h"

extern const std::string kDeployUser;
extern const std::string kDeployPassword;

// A real program image built with the tests ("x64" or "x86"), read from beside the test
// program.
const std::string& TinyProgram(const std::wstring& arch);
// The image with bytes after its sections, as a real build carries data there: the marker,
// then pattern bytes up to size in all.
std::string PaddedImage(const std::string& image, const std::string& marker, std::size_t size);

// This test program started once more, as another korekta on the same machine: it runs the
// disabled test of that name with this process's environment (TEMP included), the server's
// port for its OtherKorektaWindows and the variables given; it is ended when still running
// at the end.
class OtherKorekta : public TestProcess {
public:
    OtherKorekta(const std::wstring& test, const FtpTestServer& server,
                 const Environment& environment = {});
};

// The windows of the other korekta, inside its own process: the main window and the FTP
// transfer window under the headless backend, fetching from the server its starter named,
// into the starter's TEMP.
struct OtherKorektaWindows {
    TUnvFCFtp transfer;
    TVytFMain window;

    OtherKorektaWindows();
    ~OtherKorektaWindows();
    OtherKorektaWindows(const OtherKorektaWindows&) = delete;
    OtherKorektaWindows& operator=(const OtherKorektaWindows&) = delete;
};

// Waits up to ms for the server to have received a command line beginning with line.
bool ReceivedWithin(const FtpTestServer& server, const std::string& line, int ms);

struct CorrectionFixture : testing::Test {
    TestFolder temp;    // the TEMP folder
    TestFolder install; // the program's folder
    TUnvFCFtp transfer;
    TVytFMain window;
    std::optional<FtpTestServer> server;
    std::wstring savedTemp;
    bool hadTemp = false;

    void SetUp() override;
    void TearDown() override;

    // Starts the update server (scripted when a script is given) with firmy.txt and serves
    // it to the transfer window.
    FtpTestServer& StartServer(const std::string& firmList, const FtpScript* script = nullptr);
    void UseServer(const FtpTestServer& s);
    // Writes a file under the server's //Upgrade/Tavrin/ folder.
    void ServerFile(const std::wstring& relative, const std::string& bytes);
    // Sets TEMP for this process (nullptr: removes it).
    void SetTemp(const wchar_t* value);
    // Chooses the program through the open-file dialog and lets one status tick run.
    void Choose(const std::wstring& path);
    void PickFirm(const std::wstring& firm);
    // A program dated 2020-01-10 08:30 (due for update) installed under name (a path in the
    // install folder) with "updater" in UpdateQV.exe beside it, the firm Alfa's build on the
    // server (scripted when a script is given), Alfa picked and the program chosen. Returns the
    // program's path.
    std::wstring InstallDue(const std::wstring& name, const std::string& installed,
                            const std::string& serverBuild, const FtpScript* script = nullptr);
    std::vector<gui::headless::MessageBoxRecord> Boxes() { return gui::headless::TakeBoxes(); }
    // Whether the main window was enabled when each box since the last call came up.
    std::vector<bool> EnabledAtBoxes();
    // Whether, when each box since the last call came up, another korekta could have taken
    // the lock of the TEMP copy of the chosen program (a box must never keep it waiting).
    std::vector<bool> TempLockFreeAtBoxes();

private:
    std::vector<bool> enabledAtBoxes_;
    std::vector<bool> tempLockFreeAtBoxes_;
};
