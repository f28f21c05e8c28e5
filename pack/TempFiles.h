#pragma once
// Temporary files beside the files they stand for. An unpacked file is written under a
// temporary name in its target's folder and renamed onto the target only when it is whole,
// so that no file stands under its real name before it is complete, whatever ends the
// process; the rename stays within one folder, so it never crosses a volume.

#include <cstdint>
#include <string>
#include <unordered_set>

// The upper-case form of a name, as the file system compares names.
std::wstring UpperName(std::wstring name);

// Names of temporary files: the prefix ("~zip", "~cab"), eight hex digits and ".tmp". The
// counter starts from the process and the clock, so concurrent runs rarely try the same names.
class TempNames {
public:
    // reserved: names that are no candidates (upper-cased, as UpperName gives them).
    explicit TempNames(std::wstring prefix, std::unordered_set<std::wstring> reserved = {});

    // The next candidate in folder (which ends in a separator, or is "").
    std::wstring Next(const std::wstring& folder);

private:
    std::wstring prefix_;
    std::unordered_set<std::wstring> reserved_;
    std::uint32_t next_;
};

// A new temporary file in folder, open for reading and writing and shared with no one: its handle
// (a HANDLE), its path in path. INVALID_HANDLE_VALUE and an empty path when none could be made.
void* CreateTempFile(TempNames& names, const std::wstring& folder, std::wstring& path);
