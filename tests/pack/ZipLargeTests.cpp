// The ZIP pair on archives bigger than this test could hold twice in memory: 300 MiB of
// generated data, and a file over 4 GiB, packed, unpacked and compared, while the process's
// peak working set stays within a few buffers of where it started. A program of its own, run
// once for each test, so that each peak is that test's alone.

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestFolder.h"
#include "pack/ZipFiles.h"

namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr int kBlocks = 300;

// Block i of the data: runs of text and of noise, so that it packs to about half.
void FillBlock(int i, std::string& block) {
    std::uint32_t x = 2166136261u ^ static_cast<std::uint32_t>(i);
    for (std::size_t at = 0; at < block.size(); at += 4096) {
        x = x * 1664525u + 1013904223u;
        const bool noise = (x >> 28) < 7;
        for (std::size_t k = at; k < at + 4096; ++k) {
            x = x * 1664525u + 1013904223u;
            block[k] = noise ? static_cast<char>(x >> 24)
                             : "korekta adresu serwera aktualizacji "[(k + i) % 36];
        }
    }
}

std::uint64_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

std::uint64_t WorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

TEST(ZipPairLarge, ThreeHundredMebibytesPassWithFlatMemory) {
    TestFolder dir;
    const auto source = dir / L"large.bin";
    std::string block(kBlock, '\0'), read(kBlock, '\0');
    {
        HANDLE h = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        for (int i = 0; i < kBlocks; ++i) {
            FillBlock(i, block);
            DWORD put = 0;
            ASSERT_TRUE(WriteFile(h, block.data(), kBlock, &put, nullptr) && put == kBlock);
        }
        CloseHandle(h);
    }
    const std::uint64_t start = WorkingSet();

    ASSERT_TRUE(ZipFile(dir / L"large.zip", source));
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExW((dir / L"large.zip").c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeHigh, 0u);
    EXPECT_LT(info.nFileSizeLow, kBlocks * kBlock * 3 / 4);
    EXPECT_GT(info.nFileSizeLow, kBlocks * kBlock / 4);
    DeleteFileW(source.c_str());
    ASSERT_TRUE(UnZipFile(dir / L"large.zip", dir / L"out"));

    const auto target = dir / L"out\\large.bin";
    HANDLE h = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int differing = -1;
    for (int i = 0; i < kBlocks && differing < 0; ++i) {
        FillBlock(i, block);
        DWORD got = 0;
        if (!ReadFile(h, read.data(), kBlock, &got, nullptr) || got != kBlock || read != block)
            differing = i;
    }
    DWORD got = 1;
    EXPECT_TRUE(ReadFile(h, read.data(), kBlock, &got, nullptr) && got == 0) << "longer";
    CloseHandle(h);
    EXPECT_EQ(differing, -1) << "the first differing block";

    // Both runs together rose by less than a tenth of the data.
    const std::uint64_t peak = PeakWorkingSet();
    EXPECT_LT(peak, start + (24u << 20))
        << "peak " << (peak >> 20) << " MiB, start " << (start >> 20) << " MiB";
}

// Over 4 GiB the archive takes the ZIP64 form, and packing and unpacking keep memory flat in
// the 32-bit process too. The source is sparse: read as zeros, but for marked blocks at its
// start, in the middle, across the 4 GiB boundary and at its end, so that a byte unpacked at a
// wrong offset shows. The archive (some MiB) is kept where KOREKTA_ZIP64_ARCHIVE says, for
// the check by the native readers.
TEST(ZipPairLarge, OverFourGibibytesTakeZip64WithFlatMemory) {
    constexpr std::uint64_t kSize = (4ull << 30) + (3u << 20) + 4321;
    const std::uint64_t marks[] = {0, (2ull << 30) + 12345, (4ull << 30) - kBlock / 2,
                                   kSize - kBlock};
    TestFolder dir;
    const auto source = dir / L"large.bin";
    std::string block(kBlock, '\0'), read(kBlock, '\0');
    auto at = [](std::uint64_t offset) {
        OVERLAPPED o{};
        o.Offset = static_cast<DWORD>(offset);
        o.OffsetHigh = static_cast<DWORD>(offset >> 32);
        return o;
    };
    {
        HANDLE h = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // Where the file system makes files sparse only on request, the zeros take no space.
        DWORD ignored = 0;
        DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(kSize);
        ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
        for (int i = 0; i < 4; ++i) {
            FillBlock(i, block);
            OVERLAPPED o = at(marks[i]);
            DWORD put = 0;
            ASSERT_TRUE(WriteFile(h, block.data(), kBlock, &put, &o) && put == kBlock);
        }
        CloseHandle(h);
    }
    const std::uint64_t start = WorkingSet();

    const auto archive = dir / L"large.zip";
    const DWORD packing = GetTickCount();
    ASSERT_TRUE(ZipFile(archive, source));
    DeleteFileW(source.c_str());
    const DWORD unpacking = GetTickCount();
    ASSERT_TRUE(UnZipFile(archive, dir / L"out"));
    const DWORD unpacked = GetTickCount();
    const std::uint64_t peak = PeakWorkingSet();
    std::printf(
        "packed in %.1f s, unpacked in %.1f s; working set %.1f MiB before, peak %.1f MiB\n",
        (unpacking - packing) / 1000.0, (unpacked - unpacking) / 1000.0,
        static_cast<double>(start) / (1 << 20), static_cast<double>(peak) / (1 << 20));
    EXPECT_LE(peak, start + (16u << 20));

    // The ZIP64 form: the size in the central header's ZIP64 field, and the ZIP64 end record
    // and its locator before the end record.
    HANDLE h = CreateFileW(archive.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER archiveSize;
    ASSERT_TRUE(GetFileSizeEx(h, &archiveSize));
    EXPECT_LT(archiveSize.QuadPart, 16 << 20);
    const std::size_t central = 46 + 9 + 12, records = 56 + 20 + 22;
    std::string tail(central + records, '\0');
    OVERLAPPED o = at(static_cast<std::uint64_t>(archiveSize.QuadPart) - tail.size());
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, tail.data(), static_cast<DWORD>(tail.size()), &got, &o));
    CloseHandle(h);
    auto le = [&](std::size_t offset, int bytes) {
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(tail[offset + i]);
        return v;
    };
    EXPECT_EQ(le(0, 4), 0x02014b50u);
    EXPECT_EQ(le(4, 2), 45u);          // made by: MS-DOS, 4.5
    EXPECT_EQ(le(24, 4), 0xFFFFFFFFu); // the size, in the ZIP64 field
    EXPECT_EQ(tail.substr(46, 9), "large.bin");
    EXPECT_EQ(le(55, 2), 1u); // the ZIP64 field
    EXPECT_EQ(le(59, 8), kSize);
    EXPECT_EQ(le(central, 4), 0x06064b50u);      // the ZIP64 end record
    EXPECT_EQ(le(central + 56, 4), 0x07064b50u); // its locator
    EXPECT_EQ(le(central + 56 + 20, 4), 0x06054b50u);

    const auto target = dir / L"out\\large.bin";
    h = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(static_cast<std::uint64_t>(size.QuadPart), kSize);
    // Block by block: zeros, and the marks where they were written.
    std::string expected(kBlock, '\0');
    std::uint64_t differing = ~0ull;
    for (std::uint64_t offset = 0; offset < kSize && differing == ~0ull; offset += kBlock) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, kSize - offset));
        expected.assign(n, '\0');
        for (int i = 0; i < 4; ++i)
            if (marks[i] < offset + n && marks[i] + kBlock > offset) {
                FillBlock(i, block);
                const std::uint64_t from = std::max(marks[i], offset);
                const std::uint64_t to = std::min(marks[i] + kBlock, offset + n);
                expected.replace(static_cast<std::size_t>(from - offset),
                                 static_cast<std::size_t>(to - from), block,
                                 static_cast<std::size_t>(from - marks[i]),
                                 static_cast<std::size_t>(to - from));
            }
        OVERLAPPED r = at(offset);
        got = 0;
        if (!ReadFile(h, read.data(), static_cast<DWORD>(n), &got, &r) || got != n ||
            read.compare(0, n, expected) != 0)
            differing = offset;
    }
    CloseHandle(h);
    EXPECT_EQ(differing, ~0ull) << "the first differing block";

    if (const wchar_t* keep = _wgetenv(L"KOREKTA_ZIP64_ARCHIVE")) {
        EXPECT_TRUE(CopyFileW(archive.c_str(), keep, FALSE));
    }
}

} // namespace
