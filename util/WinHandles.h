#pragma once
// The owners of the platform's handles other than files (util/FileSystem.h): each kind with
// its named release. See util/OwnedHandle.h.

#include <windows.h>

#include <wincrypt.h>

#include "util/FileSystem.h"
#include "util/OwnedHandle.h"

// A search of FindFirstFileW, ended with FindClose.
struct FindKind {
    using Value = HANDLE;
    static Value None() noexcept { return INVALID_HANDLE_VALUE; }
    static bool Free(Value search) noexcept { return FindClose(search) != FALSE; }
};
using FindHandle = Owned<FindKind>;

// A kernel object that the platform hands out as a handle or nothing (a mutex, an event, a
// process), closed with CloseHandle.
struct KernelObjectKind {
    using Value = HANDLE;
    static Value None() noexcept { return nullptr; }
    static bool Free(Value object) noexcept { return CloseHandle(object) != FALSE; }
};
using KernelObject = Owned<KernelObjectKind>;

// A process snapshot, which is INVALID_HANDLE_VALUE when none, as a file's handle.
using SnapshotHandle = FileHandle;

// Memory that the platform allocated for the caller with LocalAlloc, freed with LocalFree.
struct LocalMemoryKind {
    using Value = HLOCAL;
    static Value None() noexcept { return nullptr; }
    static bool Free(Value memory) noexcept { return LocalFree(memory) == nullptr; }
};
using LocalMemory = Owned<LocalMemoryKind>;

// A certificate's context, freed with CertFreeCertificateContext.
struct CertContextKind {
    using Value = PCCERT_CONTEXT;
    static Value None() noexcept { return nullptr; }
    static bool Free(Value certificate) noexcept {
        return CertFreeCertificateContext(certificate) != FALSE;
    }
};
using CertContext = Owned<CertContextKind>;

// A certificate chain's context, freed with CertFreeCertificateChain.
struct CertChainKind {
    using Value = PCCERT_CHAIN_CONTEXT;
    static Value None() noexcept { return nullptr; }
    static bool Free(Value chain) noexcept {
        CertFreeCertificateChain(chain);
        return true;
    }
};
using CertChain = Owned<CertChainKind>;
