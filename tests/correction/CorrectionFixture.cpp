#include "CorrectionFixture.h"

#include <windows.h>

#include <map>

#include "deploy/Deployment.h"
#include "upgrade/Unv_Upgr.h"
#include "util/pres.h"

const std::string kDeployUser = reinterpret_cast<const char*>(KOREKTA_PLAIN_USER);
const std::string kDeployPassword = reinterpret_cast<const char*>(KOREKTA_PLAIN_PASSWORD);

const std::string& TinyProgram(const std::wstring& arch) {
    static std::map<std::wstring, std::string> images;
    auto it = images.find(arch);
    if (it == images.end())
        it = images.emplace(arch, ReadFileBytes(ProgramFolder() + L"tiny-" + arch + L".exe")).first;
    return it->second;
}

std::string PaddedImage(const std::string& image, const std::string& marker, std::size_t size) {
    std::string bytes = image + marker;
    if (bytes.size() < size) bytes += PatternBytes(size - bytes.size(), 11);
    return bytes;
}

OtherKorekta::OtherKorekta(const std::wstring& test,
                           const std::vector<std::pair<std::wstring, std::wstring>>& environment) {
    for (const auto& [name, value] : environment)
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
    }
    for (const auto& entry : environment)
        SetEnvironmentVariableW(entry.first.c_str(), nullptr);
    EXPECT_NE(process_, nullptr) << "the other korekta did not start";
}

OtherKorekta::~OtherKorekta() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
}

int OtherKorekta::Wait(int ms) {
    if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(ms)) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

bool ReceivedWithin(const FtpTestServer& server, const std::string& line, int ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        for (const std::string& received : server.Transcript(0))
            if (received.rfind(line, 0) == 0) return true;
        if (GetTickCount() - start >= static_cast<DWORD>(ms)) return false;
        Sleep(50);
    }
}

std::vector<bool> CorrectionFixture::EnabledAtBoxes() {
    std::vector<bool> out;
    out.swap(enabledAtBoxes_);
    return out;
}

void CorrectionFixture::SetUp() {
    gui::headless::Reset();
    gui::headless::OnMessageBox([this](const gui::headless::MessageBoxRecord&) {
        enabledAtBoxes_.push_back(window.Enabled());
    });
    UnvFCFtp = &transfer;
    VytFMain = &window;
    wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(L"TEMP", buffer, 32768);
    hadTemp = n > 0;
    savedTemp.assign(buffer, n);
    SetTemp(temp.Path().c_str());
}

void CorrectionFixture::TearDown() {
    SetEnvironmentVariableW(L"TEMP", hadTemp ? savedTemp.c_str() : nullptr);
    server.reset();
    UnvFCFtp = nullptr;
    VytFMain = nullptr;
    gui::headless::Reset();
}

FtpTestServer& CorrectionFixture::StartServer(const std::string& firmList,
                                              const FtpScript* script) {
    server.reset();
    server.emplace(script ? FtpTestServer::Scripted(*script, kDeployUser, kDeployPassword)
                          : FtpTestServer::Real(kDeployUser, kDeployPassword));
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

void CorrectionFixture::Choose(const std::wstring& path) {
    gui::headless::AnswerOpenFile(path);
    window.Ed_PathExe.ClickButton();
    window.Tmr.SetEnabled(true);
    window.Tmr.Fire();
}

void CorrectionFixture::PickFirm(const std::wstring& firm) {
    const auto& items = window.CBx_Firm.Items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == firm) window.CBx_Firm.SetItemIndex(static_cast<int>(i));
}
