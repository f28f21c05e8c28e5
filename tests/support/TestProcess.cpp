/*
 * Starts this test program again as a child process that runs the tests matching a gtest filter,
 * either from its own image or from a copy at another path, and holds the child's process handle
 * until Stop closes it. The constructor sets the given variables in this process only long enough
 * for the child to inherit them; Wait and Stop both use the handle, and the destructor calls Stop.
 */
#include "TestProcess.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "TestFolder.h"

TestProcess::TestProcess(const std::wstring& tests, const Environment& environment,
                         const std::wstring& image) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program = self;
    if (!image.empty()) {
        // Writing an empty file creates the image's folders, which CopyFileW would not create.
        WriteFileAt(image, "");
        if (!CopyFileW(self, image.c_str(), FALSE)) {
            ADD_FAILURE() << "the copy of the test program was not made";
            return;
        }
        program = image;
    }
    // The child inherits this process's environment as it is at the start.
    for (const auto& [name, value] : environment)
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    std::wstring command =
        L"\"" + program + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + tests;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command-line buffer, so it gets command.data() rather than
    // a const string.
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
    }
    // Runs whether or not the start succeeded, so later tests never see the variables; a variable
    // set before the constructor ran is deleted, not restored.
    for (const auto& entry : environment)
        SetEnvironmentVariableW(entry.first.c_str(), nullptr);
    EXPECT_NE(process_, nullptr) << "the test program did not start once more";
}

TestProcess::~TestProcess() {
    Stop();
}

void TestProcess::Stop() {
    if (!process_) return;
    // A zero timeout only checks whether the child still runs.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
    process_ = nullptr;
}

int TestProcess::Wait(int ms) {
    // Both a timeout and a failed wait give -1.
    if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(ms)) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}
