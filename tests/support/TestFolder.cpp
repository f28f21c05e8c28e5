/*
 * Gives tests a fresh, uniquely named folder under the system temp folder, removed with all its
 * contents when the TestFolder goes. It also provides helpers that write, read and date files,
 * make symbolic links and produce repeatable byte patterns. Writing creates missing parent folders
 * first. Removal walks the tree depth first, deletes links to folders as links without entering
 * them, and clears attributes that would block deletion.
 */
#include "TestFolder.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

void MakeParentFolders(const std::wstring& path) {
    // Starts at index 3 to skip a drive root such as "C:\". For "C:\a\b\f.txt" it creates C:\a and
    // then C:\a\b, ignoring the failure when one already exists.
    for (std::size_t i = 3; i < path.size(); ++i)
        if (path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

// folder ends in "\".
void RemoveTreeBelow(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = folder + name;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                RemoveDirectoryW(full.c_str()); // a link to a folder: the link alone goes
            } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTreeBelow(full + L"\\");
            } else {
                // The read-only attribute is cleared first, since DeleteFileW refuses read-only
                // files.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    // The folder itself goes last, once emptied, and its attributes are cleared in the same way.
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(folder.c_str());
}

} // namespace

void RemoveTree(const std::wstring& folder) {
    if (folder.empty()) return;
    // Adds the trailing backslash that RemoveTreeBelow expects. An empty path returns at once
    // rather than becoming a bare "\".
    RemoveTreeBelow(folder.back() == L'\\' ? folder : folder + L"\\");
}

TestFolder::TestFolder() {
    // The counter is shared by every TestFolder in the process, so two folders made in the same
    // tick still get different names.
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    std::wstring base(temp, n);
    if (base.empty() || base.back() != L'\\') base += L'\\';
    for (;;) {
        // Process id, tick count and counter make up the name. If it already exists the loop tries
        // the next counter value, and any other failure throws.
        path_ = base + L"korekta-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(counter++) + L"\\";
        if (CreateDirectoryW(path_.c_str(), nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create a test folder");
    }
}

TestFolder::~TestFolder() {
    // Files, folders and links to folders below the folder are removed, and then the folder
    // itself.
    RemoveTreeBelow(path_);
}

std::wstring TestFolder::Write(const std::wstring& name, const std::string& bytes) const {
    return WriteFileAt(path_ + name, bytes);
}

std::wstring WriteFileAt(const std::wstring& full, const std::string& bytes) {
    MakeParentFolders(full);
    HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a test file");
    DWORD written = 0;
    // Empty content skips WriteFile. written stays 0, which equals the size, so an empty file
    // counts as written.
    BOOL ok = bytes.empty() ||
              WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    if (!ok || written != bytes.size()) throw std::runtime_error("cannot write a test file");
    return full;
}

std::string ReadFileBytes(const std::wstring& path) {
    // Unlike the server support's ReadWholeFile, a missing file throws here, and deletion is not
    // shared.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a file to read");
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        out.append(buf, got);
    CloseHandle(h);
    return out;
}

void SetFileLocalTime(const std::wstring& path, int year, int month, int day, int hour, int minute,
                      int second) {
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(year);
    local.wMonth = static_cast<WORD>(month);
    local.wDay = static_cast<WORD>(day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(minute);
    local.wSecond = static_cast<WORD>(second);
    SYSTEMTIME utc;
    FILETIME ft;
    // The local time is turned into UTC through the current time zone rules, then into a FILETIME.
    // An invalid date such as month 13 throws.
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft))
        throw std::runtime_error("bad local time");
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a file to date it");
    // Only the last-write time is set; creation and access times are left as they are.
    BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
    if (!ok) throw std::runtime_error("cannot set a file time");
}

std::string PatternBytes(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    // A seeded xorshift generator, so the same size and seed always give the same bytes. For seed
    // 0, x starts at 1 and the first byte is 0x21.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x & 0xFF);
    }
    return out;
}

const char* const kNoFileLinks =
    "this system makes no symbolic links (wine: CreateSymbolicLinkW does nothing), and a link "
    "made from the Linux side cannot stand in: wine follows a Unix link to a file and shows "
    "the file alone, and shows one that leads nowhere as no entry at all";

bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target, bool folder) {
    // The folder flag selects a directory link. The unprivileged flag lets the call work without
    // elevation where the system allows it.
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // Some systems report a link as made without making it.
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) &&
           GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}
