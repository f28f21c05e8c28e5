// bench_signature FILE PIN ROUNDS: the time of korekta's signature check of FILE (the
// platform's WinVerifyTrust and the pin of the signer, read through an open handle, as the
// correction does) against a plain SHA-256 of the same file through the platform (BCrypt,
// read in 1 MiB chunks), both from an open file, in ROUNDS rounds that run the two back to
// back in alternating order. Prints the best of each, the ratio of the bests, the median of
// the rounds' ratios with their spread, and the peak working set.

#include <windows.h>

#include <bcrypt.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "util/FileSystem.h"
#include "util/SignedFile.h"
#include "util/Utf8.h"

namespace {

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

HANDLE Open(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Seconds of the check; false in ok when it would not install the file.
double Check(const wchar_t* path, const KeyHash& pin, bool& ok) {
    const double start = Now();
    const FileHandle file(Open(path));
    const SignatureReading reading = ReadSignature(file.Get(), path);
    ok = file.Valid() && DecideSignature(reading, {pin}) == SignatureDecision::Install;
    return Now() - start;
}

double Hash(const wchar_t* path, bool& ok) {
    const double start = Now();
    const FileHandle file(Open(path));
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32];
    std::vector<unsigned char> chunk(1 << 20);
    ok = file.Valid() &&
         BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
         BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    for (DWORD got = 1; ok && got > 0;) {
        ok = ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) !=
             FALSE;
        if (ok && got > 0) ok = BCryptHashData(hash, chunk.data(), got, 0) == 0;
    }
    ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    return Now() - start;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::optional<KeyHash> pin = argc == 4 ? ParseKeyPin(ToUtf8(argv[2])) : std::nullopt;
    const int rounds = argc == 4 ? _wtoi(argv[3]) : 0;
    if (!pin || rounds < 1) {
        std::fputs("usage: bench_signature FILE PIN ROUNDS\n", stderr);
        return 2;
    }
    std::vector<double> checks, hashes, ratios;
    for (int round = 0; round < rounds; ++round) {
        bool checked = false, hashed = false;
        double check = 0, hash = 0;
        if (round % 2 == 0) {
            check = Check(argv[1], *pin, checked);
            hash = Hash(argv[1], hashed);
        } else {
            hash = Hash(argv[1], hashed);
            check = Check(argv[1], *pin, checked);
        }
        if (!checked || !hashed) {
            std::fprintf(stderr, "round %d: the check (%d) or the hash (%d) failed\n", round,
                         checked, hashed);
            return 1;
        }
        checks.push_back(check);
        hashes.push_back(hash);
        ratios.push_back(check / hash);
    }
    std::sort(ratios.begin(), ratios.end());
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("check=%.4f hash=%.4f best_ratio=%.3f median_ratio=%.3f low=%.3f high=%.3f "
                "peak_working_set=%zu\n",
                *std::min_element(checks.begin(), checks.end()),
                *std::min_element(hashes.begin(), hashes.end()),
                *std::min_element(checks.begin(), checks.end()) /
                    *std::min_element(hashes.begin(), hashes.end()),
                ratios[ratios.size() / 2], ratios.front(), ratios.back(),
                static_cast<std::size_t>(memory.PeakWorkingSetSize));
    return 0;
}
