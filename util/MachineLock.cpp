#include "util/MachineLock.h"

#include <windows.h>

#include <sddl.h>

#include <cwchar>

namespace {

// Everyone may wait for the mutex and release it; nothing more.
constexpr const wchar_t* kEveryoneMayWaitAndRelease = L"D:(A;;0x00100001;;;WD)";

} // namespace

MachineLock::MachineLock(std::wstring name) : name_(L"Global\\" + std::move(name)) {}

MachineLock::~MachineLock() {
    Release();
    if (handle_) CloseHandle(handle_);
}

bool MachineLock::Open() {
    if (handle_) return true;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kEveryoneMayWaitAndRelease,
                                                             SDDL_REVISION_1, &descriptor, nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    handle_ = CreateMutexExW(&attributes, name_.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    if (descriptor) LocalFree(descriptor);
    return handle_ != nullptr;
}

bool MachineLock::Take(std::uint32_t ms) {
    if (held_) return true;
    const DWORD start = GetTickCount();
    for (;;) {
        if (Open()) {
            const DWORD waited = GetTickCount() - start;
            const DWORD result = WaitForSingleObject(handle_, waited >= ms ? 0 : ms - waited);
            // An owner that ended without releasing it leaves the mutex abandoned: it is ours.
            held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
            return held_;
        }
        // Refused access (another user's object of the same name): held by another, so wait
        // for it to go, in short steps, within the same limit.
        if (GetTickCount() - start >= ms) return false;
        Sleep(100);
    }
}

void MachineLock::Release() {
    if (!held_) return;
    ReleaseMutex(handle_);
    held_ = false;
}

std::wstring FileLockName(const std::wstring& prefix, const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(n);
        n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    full.resize(n < full.size() ? n : 0);
    if (full.empty()) full = path;
    CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a over the UTF-16 units
    for (wchar_t c : full) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t hex[17];
    std::swprintf(hex, 17, L"%016llX", static_cast<unsigned long long>(hash));
    return prefix + hex;
}
