/*
 * Makes temporary files with fresh names: TempNames turns a counter into candidate names and skips
 * the reserved ones, and CreateTempFile keeps asking it for candidates until one can be created.
 */
#include "pack/TempFiles.h"

#include <windows.h>

#include <cwchar>

std::wstring UpperName(std::wstring name) {
    if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name;
}

TempNames::TempNames(std::wstring prefix, std::unordered_set<std::wstring> reserved)
    : prefix_(std::move(prefix)), reserved_(std::move(reserved)),
      next_((GetCurrentProcessId() << 16) ^ GetTickCount()) {}

std::wstring TempNames::Next(const std::wstring& folder) {
    for (;;) {
        wchar_t digits[16];
        // The counter wraps at 32 bits; with prefix "~cab" and next_ 0x1A2B the candidate is
        // "~cab00001A2B.tmp".
        std::swprintf(digits, 16, L"%08X", static_cast<unsigned>(next_++));
        const std::wstring name = prefix_ + digits + L".tmp";
        // Reserved names are held upper-cased, so they match in any letter case.
        if (!reserved_.count(UpperName(name))) return folder + name;
    }
}

void* CreateTempFile(TempNames& names, const std::wstring& folder, std::wstring& path) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = names.Next(folder);
        // CREATE_NEW fails on an existing file, so no file already there is ever opened or
        // truncated.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD error = GetLastError();
        // Only a name clash leads to the next candidate; any other error, or 1000 clashes, ends
        // the attempts.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    path.clear();
    return INVALID_HANDLE_VALUE;
}
