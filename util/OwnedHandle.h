#pragma once
// The one owner of every handle the program opens: a file, a search, a process snapshot, a
// mutex, a certificate or chain context, a security context. Each kind names its own release
// (CloseHandle, FindClose, CertFreeCertificateContext, ...) and its value for "none"; the
// owner releases it once, on every path, and can hand it on (move) or give it up (Release),
// as where a library takes the handle over. Needs no platform: the kinds that do are defined
// beside their use (util/FileSystem.h, util/WinHandles.h, ftp/FtpTls.h).
//
// A kind is a type with
//   using Value = ...;                     the handle's type
//   static Value None() noexcept;          the value that holds nothing
//   static bool Free(Value) noexcept;      the named release; false when it failed

#include <utility>

template <typename Kind>
class Owned {
public:
    using Value = typename Kind::Value;

    Owned() noexcept : value_(Kind::None()) {}
    explicit Owned(Value value) noexcept : value_(value) {}
    ~Owned() { Reset(); }
    Owned(Owned&& other) noexcept : value_(std::exchange(other.value_, Kind::None())) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.value_, Kind::None()));
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    bool Valid() const noexcept { return value_ != Kind::None(); }
    Value Get() const noexcept { return value_; }
    // Releases the handle held (if any) and holds this one.
    void Reset(Value value = Kind::None()) noexcept {
        const Value old = std::exchange(value_, value);
        if (old != Kind::None()) Kind::Free(old);
    }
    // Releases the handle now; false when its release failed (for a file: buffered writes
    // may be lost).
    bool Close() noexcept {
        const Value old = std::exchange(value_, Kind::None());
        return old == Kind::None() || Kind::Free(old);
    }
    // Gives the handle up without releasing it: its new owner releases it.
    Value Release() noexcept { return std::exchange(value_, Kind::None()); }

private:
    Value value_;
};
