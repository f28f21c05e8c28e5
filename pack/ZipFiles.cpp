#include "pack/ZipFiles.h"

#include <windows.h>

#include <cwchar>
#include <optional>
#include <unordered_set>
#include <vector>

#include "pack/TempFiles.h"
#include "pack/ZipArchive.h"
#include "util/FileSystem.h"
#include "util/LocalTime.h"

namespace {

constexpr DWORD kDosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// A file failed; the answer is no, whatever the step.
struct FileFailure {};

// All size bytes read or written at offset of a synchronous handle (io: ReadFile or
// WriteFile), in as many calls as that takes; a call that fails or moves nothing is a failure.
template <class Byte, class Io>
void AllAt(Io io, HANDLE h, Byte* data, std::uint64_t offset, std::size_t size) {
    while (size > 0) {
        // A synchronous handle reads and writes at the offset the structure gives.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!io(h, data, static_cast<DWORD>(size), &done, &at) || done == 0) throw FileFailure{};
        data += done;
        offset += done;
        size -= done;
    }
}

// Whole chunks straight from and to the files, one call each.
class FileSource : public zip::Source {
public:
    explicit FileSource(HANDLE h) : h_(h) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        DWORD got = 0;
        if (!ReadFile(h_, buffer, static_cast<DWORD>(size), &got, nullptr)) throw FileFailure{};
        return got;
    }

private:
    HANDLE h_;
};

class FileInput : public zip::Input {
public:
    explicit FileInput(HANDLE h) : h_(h) {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) throw FileFailure{};
        size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
    std::uint64_t Size() const override { return size_; }
    void ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        AllAt(ReadFile, h_, buffer, offset, size);
    }

private:
    HANDLE h_;
    std::uint64_t size_ = 0;
};

class FileOutput : public zip::PatchableOutput {
public:
    explicit FileOutput(HANDLE h) : h_(h) {}
    void Write(const char* data, std::size_t size) override {
        WriteAt(end_, data, size);
        end_ += size;
    }
    void Patch(std::uint64_t offset, const char* data, std::size_t size) override {
        WriteAt(offset, data, size);
    }

private:
    void WriteAt(std::uint64_t offset, const char* data, std::size_t size) {
        AllAt(WriteFile, h_, data, offset, size);
    }

    HANDLE h_;
    std::uint64_t end_ = 0;
};

std::wstring NameOf(const std::wstring& path) {
    std::size_t p = path.find_last_of(L"\\/:");
    return p == std::wstring::npos ? path : path.substr(p + 1);
}

// The folder part of a path with its separator ("" for a bare name).
std::wstring FolderOf(const std::wstring& path) {
    std::size_t p = path.find_last_of(L"\\/:");
    return p == std::wstring::npos ? std::wstring() : path.substr(0, p + 1);
}

// The temporary files of both operations: "~zip" and eight hex digits ".tmp".
const wchar_t kTempPrefix[] = L"~zip";

// A new temporary file in folder; a failure is the run's.
HANDLE CreateTemp(TempNames& names, const std::wstring& folder, std::wstring& path) {
    HANDLE h = CreateTempFile(names, folder, path);
    if (h == INVALID_HANDLE_VALUE) throw FileFailure{};
    return h;
}

// One unpacking run: the folders it created, the temporary files it wrote, and the
// targets it has replaced so far. Until Commit has succeeded, Undo takes the run back: the
// replaced targets come back, the temporary files and the created folders go; what cannot be
// taken back is said. A run that ends without either is taken back by its end.
class Unpacking {
public:
    Unpacking(std::unordered_set<std::wstring> reserved, ZipNameOps& ops)
        : names_(kTempPrefix, std::move(reserved)), ops_(ops) {}
    Unpacking(const Unpacking&) = delete;
    Unpacking& operator=(const Unpacking&) = delete;
    ~Unpacking() {
        if (!committed_ && !undone_) Undo();
    }

    // Creates the missing folders of path, noting each as soon as it exists.
    void ForceFolders(const std::wstring& path) { MakeFolders(path, &folders_); }

    // Writes the entry's checked data to a new temporary file beside target.
    void Write(zip::Reader& reader, const zip::Entry& e, const std::wstring& target) {
        const std::wstring folder = FolderOf(target);
        ForceFolders(folder);
        if (FolderExists(target)) throw FileFailure{};
        File f{target, L"", e.hostSystem == 0, e.externalAttributes & kDosAttributes};
        open_.Reset(CreateTemp(names_, folder, f.temp));
        files_.push_back(f);
        FileOutput out(open_.Get());
        reader.Extract(e, out);
        FILETIME utc;
        // The stored pair is local time.
        if (DosToFileTime(e.dosDate, e.dosTime, utc))
            SetFileTime(open_.Get(), nullptr, nullptr, &utc);
        if (!open_.Close()) throw FileFailure{};
    }

    // Puts every written file in its target's place, in the order written; an existing
    // target (a link as its own entry) is first moved aside, so that a failure can bring it
    // back. Returns what could not be cleared away afterwards: the lines of the moved-aside
    // originals that could not be removed.
    std::vector<std::wstring> Commit() {
        for (File& f : files_) {
            Step step{f.target, L"", false};
            const DWORD existing = GetFileAttributesW(f.target.c_str());
            if (existing != INVALID_FILE_ATTRIBUTES) {
                if (existing & FILE_ATTRIBUTE_DIRECTORY) throw FileFailure{};
                step.backup = MoveAside(f.target);
            }
            done_.push_back(step);
            if (!ops_.Move(f.temp, f.target)) throw FileFailure{};
            done_.back().written = true;
            f.temp.clear();
        }
        committed_ = true;
        std::vector<std::wstring> left;
        for (const Step& step : done_)
            if (!step.backup.empty() && !ops_.Remove(step.backup))
                left.push_back(L"poprzednia zawartość pliku " + step.target +
                               L" pozostała w pliku tymczasowym " + step.backup);
        for (const File& f : files_)
            if (f.dosHost)
                SetFileAttributesW(f.target.c_str(),
                                   f.attributes ? f.attributes : FILE_ATTRIBUTE_NORMAL);
        return left;
    }

    // Takes the run back, the last step first: a target written is removed before its old
    // file returns. Returns one line for each file that is not as it was or is left under a
    // temporary name, with its path; none when everything is as before the run.
    std::vector<std::wstring> Undo() {
        undone_ = true;
        open_.Reset(INVALID_HANDLE_VALUE);
        std::vector<std::wstring> left;
        for (auto step = done_.rbegin(); step != done_.rend(); ++step) {
            const bool cleared = !step->written || ops_.Remove(step->target);
            if (!cleared)
                left.push_back(L"plik " + step->target + L" pozostał w wersji z archiwum");
            if (!step->backup.empty() && !(cleared && ops_.Move(step->backup, step->target)))
                left.push_back(L"poprzednia zawartość pliku " + step->target +
                               L" pozostała w pliku tymczasowym " + step->backup);
        }
        for (const File& f : files_)
            if (!f.temp.empty() && !ops_.Remove(f.temp))
                left.push_back(L"rozpakowany plik " + f.target + L" pozostał w pliku tymczasowym " +
                               f.temp);
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
            RemoveDirectoryW(folder->c_str());
        return left;
    }

private:
    struct File {
        std::wstring target, temp;
        bool dosHost;
        DWORD attributes;
    };
    struct Step {
        std::wstring target, backup; // backup: where the old target waits, if there was one
        bool written;                // the new file is in the target's place
    };

    std::wstring MoveAside(const std::wstring& target) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::wstring backup = names_.Next(FolderOf(target));
            if (ops_.Move(target, backup)) return backup;
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
        }
        throw FileFailure{};
    }

    TempNames names_;
    ZipNameOps& ops_;
    FileHandle open_;
    std::vector<std::wstring> folders_;
    std::vector<File> files_;
    std::vector<Step> done_;
    bool committed_ = false;
    bool undone_ = false;
};

// The text of a run's problem: the archive, the destination, what was wrong with the
// archive (reason, "" when the archive was not at fault) and what is left, one line each.
std::wstring ProblemText(const std::wstring& archive, const std::wstring& path, bool unpacked,
                         const std::vector<std::wstring>& left, const std::wstring& reason = L"") {
    std::wstring text;
    const std::wstring failed = L"Nie udało się rozpakować archiwum " + archive + L" do " + path +
                                (reason.empty() ? L"" : L" (" + reason + L")");
    if (unpacked)
        text = L"Archiwum " + archive + L" rozpakowano do " + path +
               L", ale nie udało się usunąć plików tymczasowych:";
    else if (left.empty())
        return failed + L"; żaden plik nie został zmieniony.";
    else
        text = failed + L" ani przywrócić poprzedniego stanu:";
    for (const std::wstring& line : left)
        text += L"\r\n- " + line + L";";
    text.back() = L'.';
    return text;
}

// Every file and folder name that an entry's path holds, upper-cased.
void ReserveNames(const std::wstring& name, std::unordered_set<std::wstring>& reserved) {
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = name.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = name.size();
        reserved.insert(UpperName(name.substr(start, end - start)));
        start = end + 1;
    }
}

} // namespace

bool ZipFile(const std::wstring& ArchiveName, const std::wstring& Filename) {
    std::wstring temp;
    try {
        zip::NewEntry entry;
        entry.name = NameOf(Filename);
        FileHandle source(CreateFileW(Filename.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        if (!source.Valid() || !GetFileInformationByHandle(source.Get(), &info) ||
            !FileTimeToDos(info.ftLastWriteTime, entry.dosDate, entry.dosTime))
            return false;
        entry.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        entry.externalAttributes = info.dwFileAttributes & kDosAttributes;

        // Written beside the archive and renamed onto it once complete: a failed run leaves
        // the old archive as it was.
        TempNames names(kTempPrefix);
        FileHandle out(CreateTemp(names, FolderOf(ArchiveName), temp));
        FileSource data(source.Get());
        FileOutput archive(out.Get());
        zip::WriteSingleEntryArchive(entry, data, archive);
        // Closed first, so that a source in the archive's place can be replaced too.
        source.Close();
        if (!out.Close() ||
            !MoveFileExW(temp.c_str(), ArchiveName.c_str(), MOVEFILE_REPLACE_EXISTING))
            throw FileFailure{};
        return true;
    } catch (...) {
        if (!temp.empty()) DeleteFileW(temp.c_str());
        return false;
    }
}

bool ZipNameOps::Move(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), 0) != FALSE;
}

bool ZipNameOps::Remove(const std::wstring& path) {
    if (DeleteFileW(path.c_str())) return true;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != FALSE;
}

bool UnZipFile(const std::wstring& ArchiveName, const std::wstring& Path, std::wstring* problem) {
    ZipNameOps ops;
    return UnZipFile(ArchiveName, Path, problem, ops);
}

bool UnZipFile(const std::wstring& ArchiveName, const std::wstring& Path, std::wstring* problem,
               ZipNameOps& ops) {
    if (problem) problem->clear();
    // Outside the guarded steps, so that a failure can still take it back and say what is left.
    std::optional<Unpacking> run;
    try {
        FileHandle in(CreateFileW(ArchiveName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!in.Valid()) throw FileFailure{};
        FileInput input(in.Get());
        // Every name and the structure are checked before anything is written.
        zip::Reader reader(input);

        std::wstring base = Path;
        if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
        std::unordered_set<std::wstring> reserved;
        for (const zip::Entry& e : reader.Entries())
            ReserveNames(e.name, reserved);
        run.emplace(std::move(reserved), ops);
        for (const zip::Entry& e : reader.Entries()) {
            std::wstring relative = e.name;
            for (wchar_t& c : relative)
                if (c == L'/') c = L'\\';
            // Nothing is created or written through a folder that is a link.
            const std::wstring folders = e.isFolder ? relative : FolderOf(relative);
            if (!FirstLinkBelow(base, folders).empty()) throw FileFailure{};
            const std::wstring target = base + relative;
            if (e.isFolder)
                run->ForceFolders(target);
            else
                run->Write(reader, e, target);
        }
        // Closed first, so that an archive among the targets can be replaced too.
        in.Close();
        const std::vector<std::wstring> left = run->Commit();
        if (problem && !left.empty()) *problem = ProblemText(ArchiveName, Path, true, left);
        return true;
    } catch (...) {
        std::wstring reason;
        try {
            throw;
        } catch (const zip::ZipError& e) {
            reason = e.Message();
        } catch (...) {
        }
        const std::vector<std::wstring> left = run ? run->Undo() : std::vector<std::wstring>();
        if (problem) *problem = ProblemText(ArchiveName, Path, false, left, reason);
        return false;
    }
}
