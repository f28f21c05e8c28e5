#pragma once
// Locks that every process of the machine sees: a named mutex in the Global\ namespace.
//
// Global\, not Local\: Local\ names are seen only inside one logon session, while two
// technicians (a console and a remote desktop session, or two users of a terminal server) may
// run korekta on one installation at once; what the lock guards (a program file, a shared
// file) belongs to the machine, not to a session. Creating a mutex in Global\ needs no
// privilege (only file mappings and links do). The mutex is made open to every user for
// waiting and releasing only, so that a second user's korekta can take part; an existing one
// that still refuses access counts the lock as held by another, which is the safe reading.
// Any other failure (the name taken by an object of another kind, no resources) is no
// holder: it fails with its own text and the system's reason.
// A mutex, not an event or a semaphore: when its owner ends without releasing it (a crash, a
// killed process), the next taker gets it at once.

#include <cstdint>
#include <string>

#include "util/WinHandles.h"

class MachineLock {
public:
    // The lock of that name ("Global\" is put before it; no "\" in name). Nothing is taken.
    explicit MachineLock(std::wstring name);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    // Takes the lock, waiting at most ms milliseconds (0: not at all) while another process
    // or thread holds it. False when it stays held by another. A lock taken is held by the
    // calling thread until Release or the end of this object. EOSError, naming the lock and
    // the system's reason, when the lock cannot be made or waited for.
    bool Take(std::uint32_t ms);
    void Release();
    bool Held() const { return held_; }

private:
    // 0 once the mutex is open, else the system's error code.
    std::uint32_t Open();
    [[noreturn]] void Fail(std::uint32_t error) const;
    std::wstring name_;
    KernelObject mutex_;
    bool held_ = false;
};

// The lock name of one file: the file's full path, upper-cased, reduced to 16 hex digits, so
// that two spellings of one path that differ only in case or in "." and ".." parts share it.
std::wstring FileLockName(const std::wstring& prefix, const std::wstring& path);
