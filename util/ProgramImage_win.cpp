// The program-image check over a file on disk.

#include <windows.h>

#include "util/Errors.h"
#include "util/FileSystem.h"
#include "util/ProgramImage.h"

ProgramImage ExamineProgramFile(const std::wstring& path) {
    // The handle is held by file, so it is released both on return and when the check throws.
    const FileHandle file = HoldForReading(path);
    if (!file.Valid())
        throw EInOutError(L"Nie można otworzyć pliku " + path + L": " + LastErrorReason() + L".");
    return ExamineProgramFile(file.Get(), path);
}

ProgramImage ExamineProgramFile(void* file, const std::wstring& path) {
    // LastErrorReason is read when the exception is built, so each throw must come straight after
    // the call that failed.
    const auto unreadable = [&path] {
        return EInOutError(L"Nie można odczytać pliku " + path + L": " + LastErrorReason() + L".");
    };
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) throw unreadable();
    return CheckProgramImage(
        static_cast<std::uint64_t>(size.QuadPart),
        [&](std::uint64_t offset, std::size_t count, unsigned char* out) {
            LARGE_INTEGER at{};
            at.QuadPart = static_cast<LONGLONG>(offset);
            DWORD got = 0;
            // Each read seeks to its own offset first; a read that returns fewer bytes than asked
            // counts as a failure too.
            if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
                !ReadFile(file, out, static_cast<DWORD>(count), &got, nullptr) || got != count)
                throw unreadable();
        });
}
