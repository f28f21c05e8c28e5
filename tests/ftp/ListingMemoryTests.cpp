// A folder listing's memory on a scripted server, through the transfer window that offers
// listings to callers: each listing that the limits let through, and each that they stop,
// keeps the process's peak working set below 256 MiB. On the 32-bit build (2 GiB of address
// space) a listing of 64 MiB of two-byte lines once took several gigabytes. A program of its
// own, so that the peak is this test's alone; the figures are printed for the record.

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FtpTestServer.h"
#include "TestFolder.h"
#include "deploy/Deployment.h"
#include "ftp/Unv_CFtp.h"
#include "gui/Headless.h"
#include "util/pres.h"

namespace {

const std::string kUser = reinterpret_cast<const char*>(KOREKTA_PLAIN_USER);
const std::string kPassword = reinterpret_cast<const char*>(KOREKTA_PLAIN_PASSWORD);
constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kPeakLimit = 256 * kMiB;
const std::int64_t kEntries = static_cast<std::int64_t>(FtpClient::MaxListingEntries);
const std::int64_t kBytes = FtpClient::MaxListingSize;

std::uint64_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

// Every fact that an item keeps, each longer than a short text holds in place: the most
// memory an entry of few bytes can cost.
const std::string kShortEntry = "modify=20240101120000;perm=adfrwlcm;unique=0123abcd; n1234567\r\n";

struct ListingMemory : testing::Test {
    TUnvFCFtp window;

    void SetUp() override {
        gui::headless::Reset();
        UnvFCFtp = &window;
    }
    void TearDown() override {
        UnvFCFtp = nullptr;
        gui::headless::Reset();
    }
    // Lists the folder //p/ of a server following script; the failure's text, "" for none.
    std::wstring List(const FtpScript& script, std::vector<std::wstring>& names) {
        auto server = FtpTestServer::Scripted(script, kUser, kPassword);
        WriteFileAt(server.Root() + L"p\\keep", "");
        window.IdFTP1.Port = server.Port();
        window.Init_Ftp(deploy::ScrambledHost(), deploy::ScrambledUser(),
                        deploy::ScrambledPassword(), false);
        try {
            window.ListFromFtp(L"//p/", names);
        } catch (const Error& e) {
            return e.Message();
        }
        return L"";
    }
    void ExpectPeakWithinLimit(const char* what) {
        const std::uint64_t peak = PeakWorkingSet();
        std::printf("  peak working set after %s: %.1f MiB\n", what,
                    static_cast<double>(peak) / kMiB);
        EXPECT_LT(peak, kPeakLimit) << what;
    }
};

const std::wstring kTooManyEntries =
    L"The folder listing has more than 100000 entries; the transfer was stopped.";
const std::wstring kTooManyBytes =
    L"The folder listing is longer than 67108864 bytes; the transfer was stopped.";

TEST_F(ListingMemory, EveryListingTheLimitsLetThroughStaysBelow256MiB) {
    std::printf("  peak working set at the start: %.1f MiB\n",
                static_cast<double>(PeakWorkingSet()) / kMiB);
    {
        SCOPED_TRACE("as many short entries as there may be");
        std::vector<std::wstring> names;
        EXPECT_EQ(List(FtpScript().Feat({"MLSD"}).Repeat("MLSD", kShortEntry, kEntries), names),
                  L"");
        ASSERT_EQ(names.size(), static_cast<std::size_t>(kEntries));
        EXPECT_EQ(names.back(), L"n1234567");
        ExpectPeakWithinLimit("the most short entries");
    }
    {
        SCOPED_TRACE("long names up to the byte limit");
        const std::string line = "type=file; " + std::string(65000, 'n') + "\r\n";
        const std::int64_t count = kBytes / static_cast<std::int64_t>(line.size());
        std::vector<std::wstring> names;
        EXPECT_EQ(List(FtpScript().Feat({"MLSD"}).Repeat("MLSD", line, count), names), L"");
        ASSERT_EQ(names.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(names[0].size(), 65000u);
        ExpectPeakWithinLimit("64 MiB of long names");
    }
    {
        // The most a listing can cost: a line is held whole while its name is decoded, so
        // the longest name the bytes allow comes last, after as many entries as may be.
        SCOPED_TRACE("the most short entries, then one name filling the rest of the bytes");
        std::string head;
        for (std::int64_t i = 1; i < kEntries; ++i)
            head += kShortEntry;
        head += "type=file; ";
        const std::int64_t count = (kBytes - static_cast<std::int64_t>(head.size()) - 2) / 4096;
        std::vector<std::wstring> names;
        EXPECT_EQ(List(FtpScript().Feat({"MLSD"}).Repeat("MLSD", std::string(4096, 'n'), count,
                                                         "\r\n", head),
                       names),
                  L"");
        ASSERT_EQ(names.size(), static_cast<std::size_t>(kEntries));
        EXPECT_EQ(names.back().size(), static_cast<std::size_t>(count) * 4096);
        ExpectPeakWithinLimit("the most short entries and one name of nearly 58 MiB");
    }
}

TEST_F(ListingMemory, ListLinesAreBoundedAsMlsdLinesAre) {
    {
        SCOPED_TRACE("as many short LIST entries as there may be");
        std::vector<std::wstring> names;
        EXPECT_EQ(
            List(FtpScript().Feat({}).Repeat(
                     "LIST", "-rw-r--r-- 1 owner group 3 Jan 01 12:00 n1234567\r\n", kEntries),
                 names),
            L"");
        ASSERT_EQ(names.size(), static_cast<std::size_t>(kEntries));
        EXPECT_EQ(names.back(), L"n1234567");
        ExpectPeakWithinLimit("the most short LIST entries");
    }
    {
        // A line longer than any entry is in neither format: it is not copied or decoded.
        SCOPED_TRACE("short LIST entries, then one line filling the rest of the bytes");
        std::string head;
        for (std::int64_t i = 1; i < 1000; ++i)
            head += "-rw-r--r-- 1 owner group 3 Jan 01 12:00 n1234567\r\n";
        head += "-rw-r--r-- 1 owner group 3 Jan 01 12:00 ";
        const std::int64_t count = (kBytes - static_cast<std::int64_t>(head.size()) - 2) / 4096;
        std::vector<std::wstring> names{L"before"};
        EXPECT_EQ(
            List(FtpScript().Feat({}).Repeat("LIST", std::string(4096, 'n'), count, "\r\n", head),
                 names),
            L"No FTP list parsers have been registered.");
        EXPECT_EQ(names, std::vector<std::wstring>{L"before"});
        ExpectPeakWithinLimit("short LIST entries and one line of nearly 64 MiB");
    }
}

TEST_F(ListingMemory, PastEitherLimitTheSameClearErrorAndNoNames) {
    struct Case {
        const char* name;
        FtpScript script;
        std::wstring failure;
    };
    const Case cases[] = {
        {"MLSD: one entry more than may be",
         FtpScript().Feat({"MLSD"}).Repeat("MLSD", kShortEntry, kEntries + 1), kTooManyEntries},
        {"MLSD: short entries without end", FtpScript().Feat({"MLSD"}).FloodData("MLSD", "a\n"),
         kTooManyEntries},
        {"LIST: short lines without end", FtpScript().Feat({}).FloodData("LIST", "a\r\n"),
         kTooManyEntries},
        {"MLSD: long lines without end",
         FtpScript().Feat({"MLSD"}).FloodData("MLSD",
                                              "type=file; " + std::string(9000, 'n') + "\n"),
         kTooManyBytes},
        {"MLSD: one line without end", FtpScript().Feat({"MLSD"}).FloodData("MLSD", "n"),
         kTooManyBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> names{L"before"};
        EXPECT_EQ(List(c.script, names), c.failure);
        EXPECT_EQ(names, std::vector<std::wstring>{L"before"});
        EXPECT_FALSE(window.IdFTP1.Connected());
        ExpectPeakWithinLimit(c.name);
    }
}

} // namespace
