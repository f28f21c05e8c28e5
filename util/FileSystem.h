#pragma once
// The file-system helpers every unit uses: whether a file, a folder or any entry exists,
// making a folder with its parents, a file's size, identity and whole content. One rule for
// all of them: "\" and "/" both separate the parts of a path; a path that ends in a separator
// names a folder.
//
// Links (symbolic links, junctions and every other reparse point): what a link names is what
// opening it reaches, so FileExists and FolderExists count a link only while it leads
// somewhere; they answer whether there is something to read. Whether a name is taken is
// another question: a link is an entry of its own, whether or not it leads anywhere, and
// EntryExists counts it. Every "already exists" rule asks EntryExists, so that nothing is ever
// created or written through a link.
// Failures that are raised are EInOutError naming the path and the system's reason.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/DateTime.h"
#include "util/OwnedHandle.h"

// Whether path names an existing file: not a folder, not a link that leads nowhere.
bool FileExists(const std::wstring& path);
// Whether path names an existing folder (with or without a trailing separator), not a link
// that leads nowhere.
bool FolderExists(const std::wstring& path);
// Whether anything has the name: a file, a folder or a link, a link also when it leads
// nowhere. The test of every "already exists" rule.
bool EntryExists(const std::wstring& path);
// Whether the name's own entry is a link (a reparse point), whether or not it leads anywhere.
bool IsLink(const std::wstring& path);

// The rule of the tests above on one entry: its attributes as the system reports them for
// the name itself, a link not followed (kNoEntry when nothing has the name), and for a link
// whether opening it reaches something.
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
enum class EntryTest { Entry, File, Folder, Link };
bool EntryPasses(EntryTest test, std::uint32_t attributes, bool linkLeadsSomewhere);

// The first folder on the way from base down to base + folders (folders: a relative path,
// its parts separated by "\" or "/") whose entry is a link, as base + the parts up to it;
// "" when none is. base itself is not looked at. A part that does not exist ends the search:
// nothing below it exists.
std::wstring FirstLinkBelow(const std::wstring& base, const std::wstring& folders);

// Makes the folder and every missing parent; a drive ("C:") is never made. Each folder made
// is appended to *created (when given) as soon as it exists, parents first, so that a caller
// can take them away again even after a failure part-way.
void MakeFolders(const std::wstring& path, std::vector<std::wstring>* created = nullptr);
// The size in bytes of the file path names (through a link, of its target); -1 when there
// is no such file (a folder is none) or its entry cannot be read.
std::int64_t FileSize(const std::wstring& path);
// The whole content of the file, read with others allowed to read it meanwhile.
std::string ReadWholeFile(const std::wstring& path);
// The full path of the program's own executable ("" when the system does not tell).
std::wstring ProgramPath();
// The TEMP folder with a trailing "\" ("\" alone when TEMP is not set), with every character
// of TEMP: a TEMP with letters outside any code page still names its folder.
std::wstring TempFolder();
// A path as the system resolves it: full, with the long form of every part that exists (the
// path itself when the system cannot resolve it).
std::wstring ResolvedPath(const std::wstring& path);

// Looks the file up (the name is a search pattern) in its folder: size is the low 32 bits
// of its size, date its local last-write time; a missing file gives true, 0 and
// 1900-01-01. False when reading the found entry failed. The current folder is restored.
bool GetFileInfo(const std::wstring& path, std::int32_t& size, TDateTime& date);
// The file's size by opening it without sharing and seeking to its end; -1 when it cannot
// be opened.
std::int32_t GetFileSizeBySeek(const std::wstring& path);
// Copies source to target with the platform's file copy (contents, attributes and the
// source's last-write time). With failIfExists an existing target is left alone and the
// result is false. Raises nothing, shows nothing: the result alone tells.
bool CopyFileTo(const std::wstring& source, const std::wstring& target, bool failIfExists);

// Replaces target by the whole content of the open file source (a Windows HANDLE with read
// access, read from its start; sourceName names it in the texts), with source's last-write
// time, and without a moment in which target is incomplete: the bytes go to a new file beside
// target (target + ".korekta-nowy"), which this call alone can write, rename or delete from its
// creation, and which is renamed onto target through its own handle once it is whole and on
// the disk. So what is installed is exactly what was read from source. On failure target is
// unchanged, the new file is gone, and EInOutError names the files and the system's reason.
void ReplaceFileAtomically(void* source, const std::wstring& sourceName,
                           const std::wstring& target);

// Which file a name reaches and in which state: the volume and the file's index on it say
// which file (the same for every spelling of its path: a short 8.3 name, another case,
// "\.." parts), the size and the last-write time what it holds.
struct FileIdentity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    std::int64_t size = 0;
    std::uint64_t lastWrite = 0; // the file time, 100 ns since 1601 (UTC)

    bool SameFile(const FileIdentity& o) const { return volume == o.volume && index == o.index; }
    bool operator==(const FileIdentity&) const = default;
};
// The identity of what path reaches (through a link, its target; with followLink false, the
// link's own entry); nothing when it cannot be opened. Opening it asks for no access that
// another program's sharing could refuse.
std::optional<FileIdentity> IdentityOf(const std::wstring& path, bool followLink = true);
// The identity of a file the caller holds open (a Windows HANDLE).
std::optional<FileIdentity> IdentityOfOpenFile(void* handle);

// An open file's handle (a HANDLE, INVALID_HANDLE_VALUE when none), closed with CloseHandle
// when it goes out of scope or is replaced, on every path.
struct FileKind {
    using Value = void*;
    static Value None() noexcept { return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)); }
    static bool Free(Value handle) noexcept;
};
using FileHandle = Owned<FileKind>;

// The file opened for reading, with others allowed to read it only: while it is held nothing
// can write, rename or delete it, so what is read from it is what the name held when it was
// opened. Not valid when it cannot be opened (the reason is the thread's last error).
FileHandle HoldForReading(const std::wstring& path);
// Whether the entry at entry is the file that file reaches: whatever the spelling (a short 8.3
// name, another case, "\.." parts) and also when file is a link to it, so that removing the
// entry would remove the file. A link at entry is an entry of its own: removing it removes only
// the link.
bool IsTheFileItself(const std::wstring& entry, const std::wstring& file);
