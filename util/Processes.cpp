#include "util/Processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <type_traits>

#include "util/Errors.h"
#include "util/WinHandles.h"

namespace {

// The calls are looked up by name, so their pointer types come from the header's own
// declarations: a mismatch in arguments or calling convention fails to compile.
using SnapshotFn = decltype(&::CreateToolhelp32Snapshot);
using ProcessStepFn = decltype(&::Process32FirstW);
static_assert(std::is_same_v<ProcessStepFn, decltype(&::Process32NextW)>);
static_assert(std::is_same_v<SnapshotFn, HANDLE(WINAPI*)(DWORD, DWORD)>);
static_assert(std::is_same_v<ProcessStepFn, BOOL(WINAPI*)(HANDLE, LPPROCESSENTRY32W)>);
#if defined(_WIN64)
static_assert(sizeof(PROCESSENTRY32W) == 568);
static_assert(offsetof(PROCESSENTRY32W, th32DefaultHeapID) == 16);
static_assert(offsetof(PROCESSENTRY32W, th32ModuleID) == 24);
static_assert(offsetof(PROCESSENTRY32W, cntThreads) == 28);
static_assert(offsetof(PROCESSENTRY32W, szExeFile) == 44);
#else
// The shipped 32-bit program: the record the snapshot fills, and WINAPI being __stdcall,
// which is a type of its own there (a __cdecl pointer would not convert).
static_assert(sizeof(PROCESSENTRY32W) == 556);
static_assert(offsetof(PROCESSENTRY32W, th32DefaultHeapID) == 12);
static_assert(offsetof(PROCESSENTRY32W, th32ModuleID) == 16);
static_assert(offsetof(PROCESSENTRY32W, cntThreads) == 20);
static_assert(offsetof(PROCESSENTRY32W, szExeFile) == 36);
static_assert(!std::is_same_v<SnapshotFn, HANDLE(__cdecl*)(DWORD, DWORD)>);
#endif
static_assert(offsetof(PROCESSENTRY32W, dwSize) == 0);
static_assert(offsetof(PROCESSENTRY32W, th32ProcessID) == 8);
static_assert(sizeof(PROCESSENTRY32W::szExeFile) / sizeof(wchar_t) == MAX_PATH);
static_assert(TH32CS_SNAPPROCESS == 2);

struct ProcessApi {
    std::wstring module = L"kernel32.dll";
    bool looked = false;
    SnapshotFn snapshot = nullptr;
    ProcessStepFn first = nullptr;
    ProcessStepFn next = nullptr;
};

ProcessApi& ProcessApiCache() {
    static ProcessApi api;
    return api;
}

// The process-list calls are looked up by name at first use.
const ProcessApi& GetProcessApi() {
    ProcessApi& a = ProcessApiCache();
    if (!a.looked) {
        a.looked = true;
        if (HMODULE k = GetModuleHandleW(a.module.c_str())) {
            a.snapshot = reinterpret_cast<SnapshotFn>(
                reinterpret_cast<void*>(GetProcAddress(k, "CreateToolhelp32Snapshot")));
            a.first = reinterpret_cast<ProcessStepFn>(
                reinterpret_cast<void*>(GetProcAddress(k, "Process32FirstW")));
            a.next = reinterpret_cast<ProcessStepFn>(
                reinterpret_cast<void*>(GetProcAddress(k, "Process32NextW")));
        }
    }
    return a;
}

std::wstring LowerAsciiLetters(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    return s;
}

} // namespace

void SetProcessListModule(const std::wstring& module) {
    ProcessApiCache() = ProcessApi{module};
}

bool IsProcessRunning(const std::wstring& name) {
    const ProcessApi& api = GetProcessApi();
    if (!api.snapshot || !api.first || !api.next) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        RaiseLastOSError();
    }
    const SnapshotHandle snap(api.snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.Valid()) RaiseLastOSError();
    const std::wstring wanted = LowerAsciiLetters(name);
    bool found = false;
    // The record's size field is the platform's size of the record (checked above).
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    if (!wanted.empty()) {
        for (BOOL more = api.first(snap.Get(), &entry); more && !found;
             more = api.next(snap.Get(), &entry)) {
            std::wstring image(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
            found = LowerAsciiLetters(image).compare(0, wanted.size(), wanted) == 0;
        }
    }
    return found;
}
