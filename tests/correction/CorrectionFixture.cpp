/*
 * Provides the shared pieces of the correction tests: real program images padded to a size, the
 * fixture, and the helpers for a second korekta process. The fixture points the global UnvFCFtp
 * and VytFMain at its own windows, swaps TEMP for a test folder, and records window and lock state
 * at every message box. The server is reached only through the transfer window's port. InstallDue
 * chains the other helpers in the order a user would: write the program, start the server, load
 * firms, pick Alfa, choose the program. TearDown undoes SetUp: it restores TEMP, ends the server
 * and clears the globals.
 */
#include "CorrectionFixture.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "deploy/Deployment.h"
#include "upgrade/Unv_Upgr.h"
#include "util/MachineLock.h"
#include "util/pres.h"

const std::string kDeployUser = reinterpret_cast<const char*>(KOREKTA_PLAIN_USER);
const std::string kDeployPassword = reinterpret_cast<const char*>(KOREKTA_PLAIN_PASSWORD);

// Each image is read from disk once per process and kept in a static map. The returned reference
// stays valid because map nodes never move.
const std::string& TinyProgram(const std::wstring& arch) {
    static std::map<std::wstring, std::string> images;
    auto it = images.find(arch);
    if (it == images.end())
        it = images.emplace(arch, ReadFileBytes(ProgramFolder() + L"tiny-" + arch + L".exe")).first;
    return it->second;
}

// For example, a 4000-byte image with the 9-byte marker "old build" and size 6000 gets 1991
// pattern bytes. An image plus marker already at or above size is returned whole, never cut.
std::string PaddedImage(const std::string& image, const std::string& marker, std::size_t size) {
    std::string bytes = image + marker;
    if (bytes.size() < size) bytes += PatternBytes(size - bytes.size(), 11);
    return bytes;
}

namespace {
// How the other korekta learns the update server's port.
const wchar_t* const kOtherPortVariable = L"KOREKTA_TEST_FTP_PORT";

// The environment is taken by value, so the caller's list is unchanged and the port variable is
// added to a copy.
TestProcess::Environment WithPort(const FtpTestServer& server,
                                  TestProcess::Environment environment) {
    environment.emplace_back(kOtherPortVariable, std::to_wstring(server.Port()));
    return environment;
}
} // namespace

OtherKorekta::OtherKorekta(const std::wstring& test, const FtpTestServer& server,
                           const Environment& environment)
    : TestProcess(test, WithPort(server, environment)) {}

// This runs inside the second process. When the port variable is missing the expectation fails and
// port 0 is used, so the fetch cannot reach the starter's server.
OtherKorektaWindows::OtherKorektaWindows() {
    gui::headless::Reset();
    UnvFCFtp = &transfer;
    VytFMain = &window;
    const wchar_t* port = _wgetenv(kOtherPortVariable);
    EXPECT_NE(port, nullptr) << "started by OtherKorekta";
    transfer.IdFTP1.Port = static_cast<std::uint16_t>(port ? _wtoi(port) : 0);
}

// Clears the globals before the member windows are destroyed, so no pointer is left to a destroyed
// window.
OtherKorektaWindows::~OtherKorektaWindows() {
    UnvFCFtp = nullptr;
    VytFMain = nullptr;
}

// Polls the whole transcript every 50 ms, matching lines by prefix through rfind(line, 0). The
// transcript is checked at least once even when ms is 0. Unsigned DWORD subtraction keeps the
// elapsed time right across a GetTickCount wrap.
bool ReceivedWithin(const FtpTestServer& server, const std::string& line, int ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        for (const std::string& received : server.Transcript(0))
            if (received.rfind(line, 0) == 0) return true;
        if (GetTickCount() - start >= static_cast<DWORD>(ms)) return false;
        Sleep(50);
    }
}

// The swap empties the member, so each call returns only what was recorded since the previous
// call.
std::vector<bool> CorrectionFixture::EnabledAtBoxes() {
    std::vector<bool> out;
    out.swap(enabledAtBoxes_);
    return out;
}

std::vector<bool> CorrectionFixture::TempLockFreeAtBoxes() {
    std::vector<bool> out;
    out.swap(tempLockFreeAtBoxes_);
    return out;
}

namespace {
// Whether the lock of TEMP's copy of the chosen program is free: tried from another thread,
// as another korekta would, since a mutex this thread holds is taken again by it.
bool TempLockFree(const std::wstring& program) {
    wchar_t temp[32768];
    const DWORD n = GetEnvironmentVariableW(L"TEMP", temp, 32768);
    // Builds the copy's path from TEMP and the program's file name: with TEMP C:\t and program
    // D:\x\Prog.exe it gives C:\t\Prog.exe.
    const std::wstring copy = FolderWithBackslash(std::wstring(temp, n)) + ExtractFileName(program);
    bool free = false;
    std::thread other([&] {
        MachineLock lock(FileLockName(L"korekta.file.", copy));
        // Take(0) does not wait. The lock is released when the thread's lock object goes out of
        // scope, before join returns.
        free = lock.Take(0);
    });
    other.join();
    return free;
}
} // namespace

void CorrectionFixture::SetUp() {
    gui::headless::Reset();
    // Runs as each box comes up, so both vectors describe the moment the box appears, not when the
    // test reads them.
    gui::headless::OnMessageBox([this](const gui::headless::MessageBoxRecord&) {
        enabledAtBoxes_.push_back(window.Enabled());
        tempLockFreeAtBoxes_.push_back(TempLockFree(window.Ed_PathExe.Text()));
    });
    UnvFCFtp = &transfer;
    VytFMain = &window;
    // A length of 0 means TEMP was absent, so TearDown removes it rather than setting it empty.
    wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(L"TEMP", buffer, 32768);
    hadTemp = n > 0;
    savedTemp.assign(buffer, n);
    SetTemp(temp.Path().c_str());
}

void CorrectionFixture::TearDown() {
    SetEnvironmentVariableW(L"TEMP", hadTemp ? savedTemp.c_str() : nullptr);
    // The server is ended before the windows' globals are cleared and the headless backend is
    // reset.
    server.reset();
    UnvFCFtp = nullptr;
    VytFMain = nullptr;
    gui::headless::Reset();
}

FtpTestServer& CorrectionFixture::StartServer(const std::string& firmList,
                                              const FtpScript* script) {
    // Any earlier server is ended before the new one is built.
    server.reset();
    server.emplace(script ? FtpTestServer::Scripted(*script, kDeployUser, kDeployPassword)
                          : FtpTestServer::Real(kDeployUser, kDeployPassword));
    // firmy.txt goes under Upgrade\Tavrin in the server's root, where ServerFile also writes.
    WriteFileAt(server->Root() + L"Upgrade\\Tavrin\\firmy.txt", firmList);
    UseServer(*server);
    return *server;
}

void CorrectionFixture::UseServer(const FtpTestServer& s) {
    transfer.IdFTP1.Port = s.Port();
}

void CorrectionFixture::ServerFile(const std::wstring& relative, const std::string& bytes) {
    WriteFileAt(server->Root() + L"Upgrade\\Tavrin\\" + relative, bytes);
}

void CorrectionFixture::SetTemp(const wchar_t* value) {
    SetEnvironmentVariableW(L"TEMP", value);
}

// The headless open-file dialog answers with path when the edit's button is clicked. The timer is
// then enabled and fired once, so the program's status is judged without waiting.
void CorrectionFixture::Choose(const std::wstring& path) {
    gui::headless::AnswerOpenFile(path);
    window.Ed_PathExe.ClickButton();
    window.Tmr.SetEnabled(true);
    window.Tmr.Fire();
}

std::wstring CorrectionFixture::InstallDue(const std::wstring& name, const std::string& installed,
                                           const std::string& serverBuild,
                                           const FtpScript* script) {
    const std::wstring program = install.Write(name, installed);
    SetFileLocalTime(program, 2020, 1, 10, 8, 30);
    WriteFileAt(ExtractFilePath(program) + L"UpdateQV.exe", "updater");
    // The server must run before LoadFirmList, the list must be loaded before PickFirm, and the
    // firm must be picked before Choose judges the program.
    StartServer("Alfa\r\nBeta\r\n", script);
    ServerFile(L"Alfa\\" + ExtractFileName(name), serverBuild);
    window.LoadFirmList();
    PickFirm(L"Alfa");
    Choose(program);
    return program;
}

// When no item matches the index stays as it was. With duplicate names the last match is selected.
void CorrectionFixture::PickFirm(const std::wstring& firm) {
    const auto& items = window.CBx_Firm.Items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == firm) window.CBx_Firm.SetItemIndex(static_cast<int>(i));
}
