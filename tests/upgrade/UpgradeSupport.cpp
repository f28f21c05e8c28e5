/*
 * Helpers behind the upgrade tests. One set of module windows is installed, for the whole program,
 * as the globals that the upgrade code reaches, and UseModuleWindows points both of its FTP
 * clients at a test server's port. The servers built here accept the built-in user and password in
 * plain form. The file helpers write, read and time-stamp test files and find or remove the
 * Update* folders beside the program.
 */
#include "UpgradeSupport.h"

#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <cstdio>
#include <stdexcept>

#include "TestFolder.h"
#include "deploy/DeployPlain.h"
#include "ftp/Unv_CFtp.h"
#include "pack/Unv_MZip.h"
#include "upgrade/Unv_Upgr.h"
#include "upgrade/Upg_FtpL.h"
#include "upgrade/UpguQvx.h"

namespace {

struct ModuleWindows {
    TUpgFqvx qvx;
    TUnvFUpgr upgr;
    TUpgFFtpL list;
    TUnvFMZip zip;
    TUnvFCFtp ftp;
    // Points the globals at these members, so each global stays valid for as long as this object
    // lives.
    ModuleWindows() {
        UpgFqvx = &qvx;
        UnvFUpgr = &upgr;
        UpgFFtpL = &list;
        UnvFMZip = &zip;
        UnvFCFtp = &ftp;
    }
};

} // namespace

void UseModuleWindows(std::uint16_t ftpPort) {
    // Never destroyed: the windows live to the end of the program, as in the tool.
    static ModuleWindows* windows = new ModuleWindows;
    windows->ftp.IdFTP1.Port = ftpPort;
    windows->list.IdFTP1.Port = ftpPort;
}

std::string PlainUser() {
    return reinterpret_cast<const char*>(KOREKTA_PLAIN_USER);
}

std::string PlainPassword() {
    return reinterpret_cast<const char*>(KOREKTA_PLAIN_PASSWORD);
}

FtpTestServer BuiltInServer(const std::wstring& root) {
    return FtpTestServer::Real(PlainUser(), PlainPassword(), root);
}

FtpTestServer BuiltInScriptedServer(const FtpScript& script) {
    return FtpTestServer::Scripted(script, PlainUser(), PlainPassword());
}

void WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    // The search starts at index 3 to skip a drive root such as "C:\". For "C:\a\b\f.txt" it makes
    // C:\a and then C:\a\b, ignoring failures for folders that already exist.
    for (std::size_t p = path.find(L'\\', 3); p != std::wstring::npos; p = path.find(L'\\', p + 1))
        CreateDirectoryW(path.substr(0, p).c_str(), nullptr);
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) throw std::runtime_error("cannot write a test file");
    // With no bytes, fwrite is skipped, so an empty file is still created.
    const bool written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    if (!written) throw std::runtime_error("cannot write a test file");
}

std::string FixtureBytes(const std::string& name) {
    const char* source = std::getenv("KOREKTA_SOURCE_DIR");
    if (!source) throw std::runtime_error("KOREKTA_SOURCE_DIR is not set");
    return ReadFileBytes(WindowsPathOf(std::string(source) + "/tests/upgrade/fixtures/" + name));
}

std::wstring ServedPath(const std::wstring& root, const std::wstring& remote) {
    // Strips the leading slashes and turns the rest into a path below root:
    // "//Upgrade/Nowy/Dunvel.cab" becomes root + "Upgrade\Nowy\Dunvel.cab".
    std::wstring rel = remote.substr(remote.find_first_not_of(L'/'));
    for (auto& c : rel)
        if (c == L'/') c = L'\\';
    return root + rel;
}

bool IsUpdateFolder(const std::wstring& text) {
    const std::wstring start = ProgramFolder() + L"Update";
    // Accepts ProgramFolder() + "Update" + 15 characters + "\", where all 15 are digits except a
    // 'g' at index 8, as in "Update00000000g000000\".
    if (text.size() != start.size() + 16 || text.compare(0, start.size(), start) != 0) return false;
    const std::wstring stamp = text.substr(start.size());
    for (std::size_t i = 0; i < 15; ++i) {
        if (i == 8 ? stamp[i] != L'g' : !std::iswdigit(stamp[i])) return false;
    }
    return stamp[15] == L'\\';
}

void RemoveUpdateFolders() {
    const std::wstring folder = ProgramFolder();
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"Update*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> found;
    do {
        // Directories are collected first and removed only after the search handle is closed.
        // Files matching "Update*" are left alone.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) found.push_back(folder + fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    for (const auto& f : found)
        RemoveTree(f);
}

long long LastWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Returns -1 when the attributes cannot be read; otherwise the two 32-bit halves are joined
    // into one count of 100-ns ticks.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}
