// The machine-wide locks: taken by one holder at a time, waited for within a bound, free
// again when their holder ends without releasing them. Each holder here is a thread of its
// own, as a mutex belongs to a thread; another process meets the same object by its name.

#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <chrono>
#include <thread>

#include "TestFolder.h"
#include "util/Errors.h"
#include "util/MachineLock.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A name no other run uses.
std::wstring UniqueName(const wchar_t* what) {
    return std::wstring(L"korekta-test.") + what + L"." + std::to_wstring(GetCurrentProcessId()) +
           L"." + std::to_wstring(GetTickCount());
}

TEST(MachineLock, OneHolderAtATimeAndTheWaitIsBounded) {
    const std::wstring name = UniqueName(L"one");
    MachineLock mine(name);
    ASSERT_TRUE(mine.Take(0));
    EXPECT_TRUE(mine.Held());

    // Held here: another thread is refused at once, and after its bound when it waits.
    bool atOnce = true, bounded = true;
    long long waited = 0;
    std::thread([&] {
        MachineLock other(name);
        atOnce = other.Take(0);
        const auto start = Clock::now();
        bounded = other.Take(400);
        waited = MsSince(start);
    }).join();
    EXPECT_FALSE(atOnce);
    EXPECT_FALSE(bounded);
    EXPECT_GE(waited, 390);
    EXPECT_LT(waited, 3000);

    // Released while the other waits: the other gets it then, long before its bound.
    bool taken = false;
    long long took = 0;
    std::thread waiter([&] {
        MachineLock other(name);
        const auto start = Clock::now();
        taken = other.Take(20000);
        took = MsSince(start);
    });
    Sleep(300);
    mine.Release();
    EXPECT_FALSE(mine.Held());
    waiter.join();
    EXPECT_TRUE(taken);
    EXPECT_GE(took, 250);
    EXPECT_LT(took, 10000);
}

TEST(MachineLock, AHolderThatEndsWithoutReleasingLeavesItFree) {
    const std::wstring name = UniqueName(L"abandoned");
    std::thread([&] {
        MachineLock* leaked = new MachineLock(name); // never released: its thread just ends
        ASSERT_TRUE(leaked->Take(0));
    }).join();
    MachineLock next(name);
    EXPECT_TRUE(next.Take(0));
}

// Only a mutex that exists and refuses access is another's lock: the wait for it is bounded
// and says "held". A name taken by an object of another kind holds nothing: it fails at
// once, naming the lock and the system's reason, instead of blaming another korekta.
TEST(MachineLock, OnlyAMutexThatRefusesAccessCountsAsHeld) {
    const std::wstring refusing = UniqueName(L"refusing");
    PSECURITY_DESCRIPTOR nobody = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &nobody, nullptr));
    SECURITY_ATTRIBUTES denied{sizeof denied, nobody, FALSE};
    const HANDLE other =
        CreateMutexExW(&denied, (L"Global\\" + refusing).c_str(), 0, MUTEX_ALL_ACCESS);
    LocalFree(nobody);
    ASSERT_NE(other, nullptr);
    {
        MachineLock lock(refusing);
        const auto start = Clock::now();
        EXPECT_FALSE(lock.Take(300));
        EXPECT_GE(MsSince(start), 290);
        EXPECT_FALSE(lock.Held());
    }
    CloseHandle(other);

    const std::wstring name = UniqueName(L"event");
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, (L"Global\\" + name).c_str());
    ASSERT_NE(event, nullptr);
    MachineLock lock(name);
    const auto start = Clock::now();
    std::wstring text;
    try {
        lock.Take(5000);
        ADD_FAILURE() << "an event was taken for a lock";
    } catch (const EOSError& e) {
        text = e.Message();
        EXPECT_EQ(e.Code(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
    }
    EXPECT_LT(MsSince(start), 1000) << "the failure waited";
    const std::wstring head = L"Nie można założyć blokady Global\\" + name +
                              L": tę nazwę nosi już obiekt systemu innego rodzaju, który "
                              L"blokadą nie jest (";
    const std::wstring tail = L") (kod 6).";
    ASSERT_GT(text.size(), head.size() + tail.size()) << testing::PrintToString(text);
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_FALSE(lock.Held());
    CloseHandle(event);
}

TEST(MachineLock, OneNameForEverySpellingOfAFile) {
    TestFolder dir;
    const std::wstring file = dir / L"firmy.txt";
    const std::wstring name = FileLockName(L"p.", file);
    EXPECT_EQ(name.rfind(L"p.", 0), 0u);
    EXPECT_EQ(name.size(), 2u + 16u);
    std::wstring upper = file;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    EXPECT_EQ(FileLockName(L"p.", upper), name);
    EXPECT_EQ(FileLockName(L"p.", dir / L"x\\..\\.\\firmy.txt"), name);
    EXPECT_NE(FileLockName(L"p.", dir / L"Prog.exe"), name);
    EXPECT_NE(FileLockName(L"q.", file), name);
}

} // namespace
