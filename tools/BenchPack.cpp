// Benchmark of the packing window against the floor of the platform library: packs and
// unpacks with CCompres/DCompres (engine) or with a minimal program that calls Cabinet.dll's
// FCI/FDI directly with plain file callbacks (direct).
//
//   bench_pack engine|direct pack CAB FILE...
//   bench_pack engine|direct unpack CAB DEST
//   bench_pack zip ARCHIVE FILE / bench_pack unzip ARCHIVE DEST   (ZipFile, UnZipFile)
//
// Prints "seconds=<s> bytes=<size of the cabinet>", the peak working set and the CPU time;
// for engine unpack also "extract_seconds" (the extraction run alone) and "total_seconds"
// (the whole DCompres with its fixed one-second pause); "seconds" is up to the end of the
// extraction.

#include <windows.h>

#include <fci.h>
#include <fcntl.h>
#include <fdi.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "pack/Unv_MZip.h"
#include "pack/ZipFiles.h"
#include "util/DateTime.h"

namespace {

// Raw counter over frequency gives seconds from an arbitrary origin, so only differences between
// two calls mean anything.
double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Returns -1 when the attributes cannot be read, for example when no archive was written, and the
// report then prints bytes=-1.
long long SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return -1;
    return (static_cast<long long>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

std::string Ansi(const std::wstring& s) {
    return ToAnsi(s);
}

// The process's peak working set and its CPU time (user and kernel), as the platform counts
// them: under wine's WoW64 mode the program is not a child that the caller can measure.
void PrintPeak() {
    // The structure's size must be filled in before the call.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        std::printf("peak_working_set=%llu\n",
                    static_cast<unsigned long long>(counters.PeakWorkingSetSize));
    // FILETIME counts 100-ns ticks, hence the division by 1e7. For example, 25,000,000 kernel plus
    // user ticks print as 2.500.
    FILETIME created, ended, kernel, user;
    if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
        auto ticks = [](const FILETIME& t) {
            return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        };
        std::printf("cpu_seconds=%.3f\n", static_cast<double>(ticks(kernel) + ticks(user)) / 1e7);
    }
}

// ---- The direct program: plain callbacks, no events, no display --------------------------

void* DIAMONDAPI Alloc(ULONG cb) {
    return std::malloc(cb);
}
void DIAMONDAPI Free(void* p) {
    std::free(p);
}

// Maps a CRT-style oflag to CreateFileA. The low two bits select read (0), write (1) or both;
// _O_CREAT means create or truncate. For example, _O_CREAT|_O_WRONLY opens for write with
// CREATE_ALWAYS. Failure returns -1.
INT_PTR OpenPlain(const char* path, int oflag) {
    DWORD access = (oflag & 3) == 0   ? GENERIC_READ
                   : (oflag & 3) == 1 ? GENERIC_WRITE
                                      : GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = (oflag & _O_CREAT) ? CREATE_ALWAYS : OPEN_EXISTING;
    HANDLE h = CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<INT_PTR>(h);
}
// UINT(-1) on failure is the error value the cabinet library expects from its read and write
// callbacks.
UINT ReadPlain(INT_PTR hf, void* buf, UINT cb) {
    DWORD n = 0;
    return ReadFile(reinterpret_cast<HANDLE>(hf), buf, cb, &n, nullptr) ? n : UINT(-1);
}
UINT WritePlain(INT_PTR hf, void* buf, UINT cb) {
    DWORD n = 0;
    return WriteFile(reinterpret_cast<HANDLE>(hf), buf, cb, &n, nullptr) ? n : UINT(-1);
}
int ClosePlain(INT_PTR hf) {
    return CloseHandle(reinterpret_cast<HANDLE>(hf)) ? 0 : -1;
}
// The SEEK_SET/CUR/END values equal FILE_BEGIN/CURRENT/END, so t passes straight through. With no
// high part, offsets stay within a signed 32-bit range.
LONG SeekPlain(INT_PTR hf, LONG d, int t) {
    return static_cast<LONG>(SetFilePointer(reinterpret_cast<HANDLE>(hf), d, nullptr, t));
}

// The FCI callbacks drop the error and context arguments and share the plain file code with FDI.
INT_PTR DIAMONDAPI FOpen(char* p, int o, int, int*, void*) {
    return OpenPlain(p, o);
}
UINT DIAMONDAPI FRead(INT_PTR h, void* b, UINT n, int*, void*) {
    return ReadPlain(h, b, n);
}
UINT DIAMONDAPI FWrite(INT_PTR h, void* b, UINT n, int*, void*) {
    return WritePlain(h, b, n);
}
int DIAMONDAPI FClose(INT_PTR h, int*, void*) {
    return ClosePlain(h);
}
LONG DIAMONDAPI FSeek(INT_PTR h, LONG d, int t, int*, void*) {
    return SeekPlain(h, d, t);
}
int DIAMONDAPI FDelete(char* p, int*, void*) {
    return DeleteFileA(p) ? 0 : -1;
}
// No notice is needed when a file is placed in the cabinet.
int DIAMONDAPI FPlaced(CCAB*, char*, LONG, BOOL, void*) {
    return 0;
}
// GetTempFileNameA creates the file, so it is deleted again and FCI can create it itself. FALSE is
// returned when the name does not fit the size FCI allows.
BOOL DIAMONDAPI FTemp(char* name, int size, void*) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    char unique[MAX_PATH];
    if (!GetTempFileNameA(folder, "cab", 0, unique)) return FALSE;
    DeleteFileA(unique);
    if (static_cast<int>(std::strlen(unique)) >= size) return FALSE;
    std::strcpy(name, unique);
    return TRUE;
}
// The 0x7FFFFFFF limits in DirectPack keep everything in one cabinet, so any request for a next
// cabinet is refused.
BOOL DIAMONDAPI FNext(CCAB*, ULONG, void*) {
    return FALSE;
}
// Returning 0 lets the packing continue.
LONG DIAMONDAPI FStatus(UINT, ULONG, ULONG, void*) {
    return 0;
}
// Opens a source file for FCI and reports its last write time as a local DOS date and time,
// together with some attribute bits. FCI then reads and closes the returned handle through FRead
// and FClose.
INT_PTR DIAMONDAPI FOpenInfo(char* name, USHORT* date, USHORT* time, USHORT* attribs, int*, void*) {
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    FILETIME local;
    GetFileInformationByHandle(h, &info);
    FileTimeToLocalFileTime(&info.ftLastWriteTime, &local);
    FileTimeToDosDateTime(&local, date, time);
    *attribs = static_cast<USHORT>(info.dwFileAttributes & 0x27);
    return reinterpret_cast<INT_PTR>(h);
}

INT_PTR DIAMONDAPI DOpen(char* p, int o, int) {
    return OpenPlain(p, o);
}
UINT DIAMONDAPI DRead(INT_PTR h, void* b, UINT n) {
    return ReadPlain(h, b, n);
}
UINT DIAMONDAPI DWrite(INT_PTR h, void* b, UINT n) {
    return WritePlain(h, b, n);
}
int DIAMONDAPI DClose(INT_PTR h) {
    return ClosePlain(h);
}
LONG DIAMONDAPI DSeek(INT_PTR h, LONG d, int t) {
    return SeekPlain(h, d, t);
}

// Shared by DirectUnpack and DNotify: it is set before FDICopy and always ends in a backslash, so
// a stored name can simply be appended to it.
std::string g_destination;
// For each file, opens the target as the destination plus the stored name; DirectPack stores base
// names only. When FDI closes the file, the DOS time becomes the UTC last write time before the
// handle closes. Every other notification returns 0.
INT_PTR DIAMONDAPI DNotify(FDINOTIFICATIONTYPE type, FDINOTIFICATION* n) {
    if (type == fdintCOPY_FILE)
        return OpenPlain((g_destination + n->psz1).c_str(), _O_CREAT | _O_WRONLY);
    if (type == fdintCLOSE_FILE_INFO) {
        FILETIME local, utc;
        DosDateTimeToFileTime(n->date, n->time, &local);
        LocalFileTimeToFileTime(&local, &utc);
        SetFileTime(reinterpret_cast<HANDLE>(n->hf), nullptr, nullptr, &utc);
        ClosePlain(n->hf);
        return TRUE;
    }
    return 0;
}

// Loaded once on the first call and kept for the whole process.
HMODULE Library() {
    static HMODULE m = LoadLibraryW(L"cabinet.dll");
    return m;
}
// Looks up the export by name on every call and casts it to the type of the declared function.
template <class Fn>
Fn Entry(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(Library(), name)));
}

// One cabinet and one folder, through limits that are never reached. The path is split after the
// last backslash: "C:\t\a.cab" gives name "a.cab" in "C:\t\". Without a backslash, npos + 1 is 0,
// so the whole path becomes the name.
bool DirectPack(const std::wstring& cab, const std::vector<std::wstring>& files) {
    CCAB ccab{};
    ccab.cb = 0x7FFFFFFF;
    ccab.cbFolderThresh = 0x7FFFFFFF;
    ccab.iCab = 1;
    const std::string path = Ansi(cab);
    const std::size_t cut = path.find_last_of('\\') + 1;
    std::strcpy(ccab.szCab, path.substr(cut).c_str());
    std::strcpy(ccab.szCabPath, path.substr(0, cut).c_str());
    std::strcpy(ccab.szDisk, "DISK01");
    ERF erf{};
    HFCI fci =
        Entry<decltype(&::FCICreate)>("FCICreate")(&erf, FPlaced, Alloc, Free, FOpen, FRead, FWrite,
                                                   FClose, FSeek, FDelete, FTemp, &ccab, nullptr);
    bool ok = fci != nullptr;
    // After the first failure, the && skips every further FCIAddFile; each file is stored under
    // its base name and compressed with MSZIP.
    for (const auto& f : files) {
        std::string source = Ansi(f);
        std::string stored = source.substr(source.find_last_of('\\') + 1);
        ok = ok && Entry<decltype(&::FCIAddFile)>("FCIAddFile")(fci, source.data(), stored.data(),
                                                                FALSE, FNext, FStatus, FOpenInfo,
                                                                tcompTYPE_MSZIP);
    }
    ok = ok && Entry<decltype(&::FCIFlushCabinet)>("FCIFlushCabinet")(fci, FALSE, FNext, FStatus);
    // The handle is destroyed whether or not adding or flushing succeeded.
    if (fci) Entry<decltype(&::FCIDestroy)>("FCIDestroy")(fci);
    return ok;
}

bool DirectUnpack(const std::wstring& cab, const std::wstring& dest) {
    g_destination = Ansi(dest);
    if (g_destination.back() != '\\') g_destination += '\\';
    // Makes one level only; the result is ignored, so an existing folder is fine.
    CreateDirectoryW(dest.c_str(), nullptr);
    ERF erf{};
    HFDI fdi = Entry<decltype(&::FDICreate)>("FDICreate")(Alloc, Free, DOpen, DRead, DWrite, DClose,
                                                          DSeek, cpuUNKNOWN, &erf);
    const std::string path = Ansi(cab);
    const std::size_t cut = path.find_last_of('\\') + 1;
    std::string name = path.substr(cut), folder = path.substr(0, cut);
    // FDICopy takes the cabinet's name and folder separately; the folder keeps its trailing
    // backslash from the split.
    bool ok = fdi && Entry<decltype(&::FDICopy)>("FDICopy")(fdi, name.data(), folder.data(), 0,
                                                            DNotify, nullptr, nullptr);
    if (fdi) Entry<decltype(&::FDIDestroy)>("FDIDestroy")(fdi);
    return ok;
}

// a[0] is the program. zip and unzip need exactly four arguments, and every other command needs at
// least five. Any mode other than "engine" runs the direct program, and any operation other than
// "pack" unpacks. The exit code is 2 on bad usage, 1 on failure and 0 on success.
int Run(const std::vector<std::wstring>& a) {
    if (a.size() == 4 && (a[1] == L"zip" || a[1] == L"unzip")) {
        const double t0 = Now();
        const bool ok = a[1] == L"zip" ? ZipFile(a[2], a[3]) : UnZipFile(a[2], a[3]);
        std::printf("seconds=%.3f bytes=%lld\n", Now() - t0, SizeOf(a[2]));
        PrintPeak();
        return ok ? 0 : 1;
    }
    if (a.size() < 5) return 2;
    const bool engine = a[1] == L"engine";
    const std::wstring& cab = a[3];
    if (a[2] == L"pack") {
        std::vector<std::wstring> files(a.begin() + 4, a.end());
        const double t0 = Now();
        bool ok;
        if (engine) {
            TUnvFMZip window;
            // Success needs both the call's result and a zero last error from the packing
            // component.
            ok = window.CCompres(files, cab) && window.CCompr.LastError() == 0;
        } else {
            ok = DirectPack(cab, files);
        }
        std::printf("seconds=%.3f bytes=%lld\n", Now() - t0, SizeOf(cab));
        PrintPeak();
        return ok ? 0 : 1;
    }
    const double t0 = Now();
    bool ok;
    if (engine) {
        TUnvFMZip window;
        double finished = 0, started = 0;
        // Each handler wraps the one already set and calls it, so the window's own start and
        // finish behaviour is kept. If an event never fires, its time stays 0 and the printed
        // figures show it.
        auto start = window.DCompr.OnStart;
        window.DCompr.OnStart = [&](TCabComponent& s) {
            started = Now();
            start(s);
        };
        auto finish = window.DCompr.OnFinish;
        window.DCompr.OnFinish = [&](TCabComponent& s) {
            finished = Now();
            finish(s);
        };
        std::wstring first;
        ok = window.DCompres(cab, a[4], first) && window.DCompr.LastError() == 0;
        // seconds runs up to the finish event, extract_seconds runs from start to finish, and
        // total_seconds includes everything DCompres does after finishing.
        std::printf("seconds=%.3f extract_seconds=%.3f total_seconds=%.3f bytes=%lld\n",
                    finished - t0, finished - started, Now() - t0, SizeOf(cab));
    } else {
        ok = DirectUnpack(cab, a[4]);
        std::printf("seconds=%.3f bytes=%lld\n", Now() - t0, SizeOf(cab));
    }
    PrintPeak();
    return ok ? 0 : 1;
}

} // namespace

// Starts the headless backend before any window is made. Arguments are taken from the wide command
// line and copied before the array is freed; an Error escaping Run prints to stderr and exits with
// 1.
int main() {
    StartProgram(gui::Backend::Headless);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv, argv + argc);
    LocalFree(argv);
    try {
        return Run(args);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
