#include "util/MachineLock.h"

#include <windows.h>

#include <sddl.h>

#include <cwchar>

#include "util/Errors.h"

namespace {

// Everyone may wait for the mutex and release it; nothing more.
constexpr const wchar_t* kEveryoneMayWaitAndRelease = L"D:(A;;0x00100001;;;WD)";

} // namespace

MachineLock::MachineLock(std::wstring name) : name_(L"Global\\" + std::move(name)) {}

MachineLock::~MachineLock() {
    Release();
}

std::uint32_t MachineLock::Open() {
    if (mutex_.Valid()) return ERROR_SUCCESS;
    PSECURITY_DESCRIPTOR made = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kEveryoneMayWaitAndRelease,
                                                             SDDL_REVISION_1, &made, nullptr))
        attributes.lpSecurityDescriptor = made;
    const LocalMemory descriptor(made);
    mutex_.Reset(CreateMutexExW(&attributes, name_.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE));
    return mutex_.Valid() ? ERROR_SUCCESS : GetLastError();
}

void MachineLock::Fail(std::uint32_t error) const {
    std::wstring reason = SystemErrorMessage(error);
    if (!reason.empty() && reason.back() == L'.') reason.pop_back();
    // The system names a name taken by an object of another kind (an event, a section) as
    // an invalid handle, which tells the reader nothing.
    if (error == ERROR_INVALID_HANDLE)
        reason = L"tę nazwę nosi już obiekt systemu innego rodzaju, który blokadą nie jest (" +
                 reason + L")";
    throw EOSError(error, L"Nie można założyć blokady " + name_ + L": " + reason + L" (kod " +
                              std::to_wstring(error) + L").");
}

bool MachineLock::Take(std::uint32_t ms) {
    if (held_) return true;
    const DWORD start = GetTickCount();
    for (;;) {
        const std::uint32_t error = Open();
        if (error == ERROR_SUCCESS) {
            const DWORD waited = GetTickCount() - start;
            const DWORD result = WaitForSingleObject(mutex_.Get(), waited >= ms ? 0 : ms - waited);
            if (result == WAIT_FAILED) Fail(GetLastError());
            // An owner that ended without releasing it leaves the mutex abandoned: it is ours.
            held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
            return held_;
        }
        // Only a mutex that exists and refuses access (another user's, made without our
        // rights) is held by another: wait for it to go, in short steps, within the same
        // limit. Any other failure is its own, and no one holds the lock.
        if (error != ERROR_ACCESS_DENIED) Fail(error);
        if (GetTickCount() - start >= ms) return false;
        Sleep(100);
    }
}

void MachineLock::Release() {
    if (!held_) return;
    ReleaseMutex(mutex_.Get());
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
