#pragma once
// This test program started once more as a process of its own, running some of its disabled
// tests: another korekta on the same machine, or a program that merely runs. The process is
// ended when the object goes, so that no test leaves one behind.

#include <string>
#include <utility>
#include <vector>

class TestProcess {
public:
    using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

    // Starts the tests that match the gtest filter tests, with this process's environment
    // and the variables given. image empty: this test program itself; otherwise a copy of
    // it made at that path (its folder is created), for a process of another image name.
    // A start that fails fails the test and leaves Started() false.
    explicit TestProcess(const std::wstring& tests, const Environment& environment = {},
                         const std::wstring& image = {});
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    bool Started() const { return process_ != nullptr; }
    // Its exit code once it has ended within ms (0: the tests it ran passed); -1 when it still
    // runs or never started.
    int Wait(int ms);
    // Ends it when it still runs, and waits for its end.
    void Stop();

private:
    void* process_ = nullptr;
};
