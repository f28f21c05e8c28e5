/*
 * Wraps the platform's file calls for existence tests, folder creation, sizes, whole-file reading,
 * path resolution, file identity and replacing a file by rename. The existence tests read an
 * entry's attributes and, for a link, open the path to learn whether its target exists;
 * EntryPasses decides from both. Identity compares an opened file's volume serial and file index,
 * and falls back to resolved paths when a file cannot be opened. ReplaceFileAtomically copies an
 * open source into a staged file beside the target, then renames that still-open file over the
 * target, and marks it for removal on any failure.
 */
#include "util/FileSystem.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "util/Errors.h"
#include "util/LocalTime.h"
#include "util/Text.h"
#include "util/WinHandles.h"

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Whether the path can be opened: for a link, whether its target exists. Opening for no
// access is refused by no other program's sharing.
bool Reachable(const std::wstring& path, DWORD flags) {
    const FileHandle h(CreateFileW(path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, flags, nullptr));
    return h.Valid();
}

} // namespace

bool FileKind::Free(Value handle) noexcept {
    return CloseHandle(handle) != FALSE;
}

bool EntryPasses(EntryTest test, std::uint32_t attributes, bool linkLeadsSomewhere) {
    // Attributes equal to kNoEntry pass no test, not even Entry.
    if (attributes == kNoEntry) return false;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    switch (test) {
    case EntryTest::Entry:
        return true;
    case EntryTest::Link:
        return link;
    case EntryTest::File:
        // A link counts as a file or folder only when its target was reached. Entry and Link
        // ignore the target.
        return !folder && (!link || linkLeadsSomewhere);
    case EntryTest::Folder:
        return folder && (!link || linkLeadsSomewhere);
    }
    return false;
}

bool FileExists(const std::wstring& path) {
    // A trailing separator names a folder, so "C:\data\" is never a file.
    if (path.empty() || IsSeparator(path.back())) return false;
    const DWORD a = GetFileAttributesW(path.c_str());
    const bool link = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    // The target is opened only for links, so a plain file costs a single attribute read.
    return EntryPasses(EntryTest::File, a, link && Reachable(path, FILE_ATTRIBUTE_NORMAL));
}

bool FolderExists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD a = GetFileAttributesW(path.c_str());
    const bool link = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    // A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS, which is why the two tests pass
    // different flags.
    return EntryPasses(EntryTest::Folder, a, link && Reachable(path, FILE_FLAG_BACKUP_SEMANTICS));
}

bool EntryExists(const std::wstring& path) {
    if (path.empty()) return false;
    return EntryPasses(EntryTest::Entry, GetFileAttributesW(path.c_str()), false);
}

bool IsLink(const std::wstring& path) {
    if (path.empty()) return false;
    return EntryPasses(EntryTest::Link, GetFileAttributesW(path.c_str()), false);
}

std::wstring FirstLinkBelow(const std::wstring& base, const std::wstring& folders) {
    // Walks the folders one name at a time below base and returns the first prefix that is a link.
    // Example: with base C:\a, folders x\y and x a link, the result is C:\a\x. An empty result
    // means no link was found, or a name along the way does not exist.
    std::wstring path = base;
    if (!path.empty() && !IsSeparator(path.back())) path += L'\\';
    std::size_t start = 0;
    while (start < folders.size()) {
        std::size_t end = start;
        while (end < folders.size() && !IsSeparator(folders[end]))
            ++end;
        // Empty names from doubled separators are skipped.
        if (end > start) {
            path.append(folders, start, end - start);
            const DWORD a = GetFileAttributesW(path.c_str());
            if (a == INVALID_FILE_ATTRIBUTES) return {};
            if (EntryPasses(EntryTest::Link, a, false)) return path;
            path += L'\\';
        }
        start = end + 1;
    }
    return {};
}

void MakeFolders(const std::wstring& path, std::vector<std::wstring>* created) {
    std::wstring folder = path;
    // Trailing separators are cut so that the parent search starts at the last name.
    while (!folder.empty() && IsSeparator(folder.back()))
        folder.pop_back();
    if (folder.empty() || FolderExists(folder)) return;
    // cut ends just past the last separator. For C:\a\b it is 5, so the parent is C:\a. For C:\a
    // the character before the separator is ':', and the recursion stops.
    std::size_t cut = folder.size();
    while (cut > 0 && !IsSeparator(folder[cut - 1]))
        --cut;
    // The parent first, unless it is a drive ("C:") or the root of the current one ("\").
    if (cut > 1 && folder[cut - 2] != L':') MakeFolders(folder.substr(0, cut - 1), created);
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        // The reason is read at once, before FolderExists can change the last error.
        const std::wstring reason = LastErrorReason();
        if (FolderExists(folder)) return; // made meanwhile by someone else
        throw EInOutError(L"Nie można utworzyć folderu " + folder + L": " + reason + L".");
    }
    // Only folders made by this call are recorded, and the recursion records parents before their
    // children.
    if (created) created->push_back(folder);
}

std::int64_t FileSize(const std::wstring& path) {
    // Returns -1 for a missing path, a folder, or a link whose target is missing.
    if (!FileExists(path)) return -1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The two 32-bit halves are joined: high 1 and low 0 give 4,294,967,296.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // A link's own entry has no size: the size is its target's.
    FileHandle h(CreateFileW(path.c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!h.Valid() || !GetFileSizeEx(h.Get(), &size)) return -1;
    return size.QuadPart;
}

std::string ReadWholeFile(const std::wstring& path) {
    const FileHandle h = HoldForReading(path);
    if (!h.Valid())
        throw EInOutError(L"Nie można otworzyć pliku " + path + L": " + LastErrorReason() + L".");
    std::string bytes;
    char buffer[16384];
    DWORD got = 0;
    BOOL ok = TRUE;
    // Reads 16 KB at a time until a read returns no bytes at the end of the file. A failing read
    // ends the loop with ok false.
    while ((ok = ReadFile(h.Get(), buffer, sizeof buffer, &got, nullptr)) && got > 0)
        bytes.append(buffer, got);
    if (!ok)
        throw EInOutError(L"Nie można odczytać pliku " + path + L": " + LastErrorReason() + L".");
    return bytes;
}

std::wstring ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // n equal to the buffer size means the name was cut, so the buffer doubles and the call is
        // retried. 0 means failure and gives an empty path.
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring TempFolder() {
    std::wstring value;
    // The first call returns the size needed, counting the terminator. The second returns the
    // length without it, which trims the text. A missing TEMP leaves the value empty.
    DWORD n = GetEnvironmentVariableW(L"TEMP", nullptr, 0);
    if (n > 0) {
        value.resize(n);
        n = GetEnvironmentVariableW(L"TEMP", value.data(), n);
        value.resize(n);
    }
    return FolderWithBackslash(value);
}

std::wstring ResolvedPath(const std::wstring& path) {
    std::wstring full(32768, L'\0');
    DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // A result of 0 (failure), or one not below the buffer size, returns the input path unchanged.
    full.resize(n < full.size() ? n : 0);
    if (full.empty()) return path;
    std::wstring longer(32768, L'\0');
    n = GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    // Expanding to long names can fail, for instance on a path that does not exist; the full path
    // is then returned as it is.
    if (n == 0 || n >= longer.size()) return full;
    longer.resize(n);
    return longer;
}

bool GetFileInfo(const std::wstring& path, std::int32_t& size, TDateTime& date) {
    bool result = true;
    const std::wstring name = ExtractFileName(path);
    const std::wstring folder = ExtractFilePath(path);

    wchar_t current[MAX_PATH + 1] = {};
    DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, current);
    const std::wstring saved(current, n <= MAX_PATH ? n : 0);
    const bool switchFolder = saved != folder;
    bool inFolder = true;
    // The name is looked up relative to its folder by switching the process's current directory
    // for the search, then switching back.
    if (switchFolder && !folder.empty()) inFolder = SetCurrentDirectoryW(folder.c_str()) != 0;

    {
        WIN32_FIND_DATAW found{};
        FindHandle search;
        try {
            // A folder that cannot be entered holds nothing we can see: the file counts as
            // missing rather than being looked up in whatever folder is current.
            if (inFolder) search.Reset(FindFirstFileW(name.c_str(), &found));
            if (search.Valid()) {
                // Only the low 32 bits of the size are kept.
                size = static_cast<std::int32_t>(found.nFileSizeLow);
                if (!FileTimeToLocal(found.ftLastWriteTime, date)) result = false;
            } else {
                size = 0;
                // A missing file reports size 0 and 1900-01-01 with the result still true. The
                // date text is parsed in the short date format's order.
                date = StrToDate(L"1900-01-01");
            }
        } catch (...) {
            // Any exception, such as StrToDate rejecting the text under another date order, makes
            // the result false.
            result = false;
        }
    }
    // The saved folder is restored after the block has closed the search handle.
    if (switchFolder && !folder.empty()) SetCurrentDirectoryW(saved.c_str());
    return result;
}

std::int32_t GetFileSizeBySeek(const std::wstring& path) {
    // Opens with no sharing, so this gives -1 while another program holds the file open.
    const FileHandle h(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) return -1;
    return static_cast<std::int32_t>(SetFilePointer(h.Get(), 0, nullptr, FILE_END));
}

bool CopyFileTo(const std::wstring& source, const std::wstring& target, bool failIfExists) {
    return CopyFileW(source.c_str(), target.c_str(), failIfExists ? TRUE : FALSE) != 0;
}

FileHandle HoldForReading(const std::wstring& path) {
    // Others may read the file, but may not write, rename or delete it, while the handle is held.
    return FileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool IsTheFileItself(const std::wstring& entry, const std::wstring& file) {
    const std::optional<FileIdentity> f = IdentityOf(file);
    // The entry is opened without following a link and the file with following, so a link entry
    // that leads to the file is not the file itself.
    const std::optional<FileIdentity> e = IdentityOf(entry, false);
    if (f && e) return f->SameFile(*e);
    // One of them cannot be opened even for its attributes: the paths as the system resolves
    // them decide.
    return EntryExists(entry) &&
           CompareStringOrdinal(ResolvedPath(entry).c_str(), -1, ResolvedPath(file).c_str(), -1,
                                TRUE) == CSTR_EQUAL;
}

std::optional<FileIdentity> IdentityOfOpenFile(void* handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) return std::nullopt;
    FileIdentity id;
    id.volume = info.dwVolumeSerialNumber;
    // Volume serial and file index together name one file. Size and last write time are recorded
    // alongside them.
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                        info.nFileSizeLow);
    id.lastWrite = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                   info.ftLastWriteTime.dwLowDateTime;
    return id;
}

std::optional<FileIdentity> IdentityOf(const std::wstring& path, bool followLink) {
    if (path.empty()) return std::nullopt;
    // Attributes only: no other program's sharing refuses that.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    // Without following, the link's own entry is opened, not its target.
    if (!followLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    FileHandle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, flags, nullptr));
    if (!h.Valid()) return std::nullopt;
    return IdentityOfOpenFile(h.Get());
}

namespace {

// Sets the open file's disposition: removed when its last handle closes.
void RemoveOnClose(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Renames the open file (opened with DELETE access) to path, replacing a file there.
bool RenameOpenFile(HANDLE file, const std::wstring& path) {
    std::wstring full(32768, L'\0');
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // A failed or too long full path fails the rename without touching the file.
    if (n == 0 || n >= full.size()) return false;
    full.resize(n);
    const std::size_t nameBytes = full.size() * sizeof(wchar_t);
    // The vector starts zeroed and the fixed part already holds one name character, so the name
    // copied after it ends with a zero. Its length is given in bytes.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(full.begin(), full.end(), rename->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size())) != FALSE;
}

} // namespace

void ReplaceFileAtomically(void* source, const std::wstring& sourceName,
                           const std::wstring& target) {
    // The staged file sits next to the target, so the final rename stays within one folder.
    const std::wstring staged = target + L".korekta-nowy";
    const auto copyFailed = [&](const std::wstring& reason) {
        return EInOutError(L"Nie udało się skopiować pobranego pliku " + sourceName + L" do " +
                           staged + L": " + reason + L". Program " + target +
                           L" pozostał bez zmian.");
    };
    // A leftover entry is removed (a link, not what it leads to); the new file is then made by
    // this run and shared with no writer and no rename or deletion, from its creation to its
    // rename onto target.
    DeleteFileW(staged.c_str());
    FileHandle copy(CreateFileW(staged.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    if (!copy.Valid()) throw copyFailed(LastErrorReason());
    // Every failure after the staged file exists marks it for removal, and it goes when copy's
    // handle closes during unwinding.
    const auto fail = [&](const EInOutError& failure) {
        RemoveOnClose(copy.Get());
        return failure;
    };
    FILETIME lastWrite{};
    LARGE_INTEGER start{};
    // The source's last write time is read first, and the source is then read from its beginning
    // whatever its current position.
    if (!GetFileTime(source, nullptr, nullptr, &lastWrite) ||
        !SetFilePointerEx(source, start, nullptr, FILE_BEGIN))
        throw fail(copyFailed(LastErrorReason()));
    std::vector<unsigned char> chunk(256 * 1024);
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(source, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
            throw fail(copyFailed(LastErrorReason()));
        if (got == 0) break;
        // A write that puts fewer bytes than were read counts as a failure.
        if (!WriteFile(copy.Get(), chunk.data(), got, &put, nullptr) || put != got)
            throw fail(copyFailed(LastErrorReason()));
    }
    // The copy carries the fetched file's date, and is on the disk before it takes the
    // program's place.
    if (!SetFileTime(copy.Get(), nullptr, nullptr, &lastWrite) || !FlushFileBuffers(copy.Get()))
        throw fail(copyFailed(LastErrorReason()));
    // Renaming through the open handle keeps the staged file held until it takes the target's
    // name. On success the handle closes and the file stays under that name.
    if (!RenameOpenFile(copy.Get(), target))
        throw fail(EInOutError(L"Nie udało się zastąpić programu " + target + L": " +
                               LastErrorReason() + L". Program pozostał bez zmian."));
}
