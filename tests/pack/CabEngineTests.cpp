// The cabinet engine against the platform's Cabinet.dll: events, totals, recorded errors
// and the decisions of the extractor, each on real files in a fresh folder.

#include <gtest/gtest.h>

#include <windows.h>

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FtpTestServer.h"
#include "TestFolder.h"
#include "TestProcess.h"
#include "pack/CabEngine.h"
#include "pack/Unv_MZip.h"

namespace {

// What a component raised, in order, as short texts.
struct EventLog {
    std::vector<std::string> events;
    // Only the codes passed to OnError, in order, so tests can compare them without picking
    // through the texts.
    std::vector<std::uint16_t> errors;

    // The handlers capture this, so the log must outlive every run of the component; assigning a
    // fresh log to the same variable keeps them pointing at it.
    void Attach(TCabComponent& c) {
        c.OnStart = [this](TCabComponent&) { events.push_back("start"); };
        c.OnFinish = [this](TCabComponent& s) {
            // Records the component's LastError() at finish, so a failure recorded after finish
            // does not show up in this text.
            events.push_back("finish:" + std::to_string(s.LastError()));
        };
        c.OnError = [this](TCabComponent&, std::uint16_t code) {
            events.push_back("error:" + std::to_string(code));
            errors.push_back(code);
        };
        c.OnProgress = [this](TCabComponent&, const AnsiString& name, std::int32_t index,
                              std::int64_t fileSize, std::int64_t cabSize) {
            events.push_back("progress:" + std::to_string(index) + ":" + name + ":" +
                             std::to_string(fileSize) + ":" + std::to_string(cabSize));
        };
    }
    // Counts the events whose text starts with prefix; rfind(prefix, 0) looks only at position 0,
    // so it yields 0 or 1 per event.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

// Turns a wide path into the component's AnsiString through ToAnsi, because AddFile and the item
// names are compared as AnsiString.
AnsiString A(const std::wstring& path) {
    return ToAnsi(path);
}

// Packs the files (stored under their bare names) into cabinet; asserts success.
void Pack(const std::wstring& cabinet, const std::vector<std::wstring>& files,
          TCabCompressionType type = cctMSZIP) {
    // The ASSERTs below only leave this helper on failure; the calling test goes on, with the
    // failure recorded.
    TCabCompressor c;
    c.FileName = cabinet;
    c.CompressionType = type;
    for (const auto& f : files)
        c.AddFile(A(f), "");
    ASSERT_TRUE(c.Compress());
    ASSERT_EQ(c.LastError(), 0);
}

// Repeats one sentence and cuts the result to exactly size bytes, so the data packs well and the
// sizes are exact: Compressible(100000) is 100000 bytes.
std::string Compressible(std::size_t size) {
    std::string s;
    while (s.size() < size)
        s += "korekta packs this line again and again. ";
    s.resize(size);
    return s;
}

TEST(CabCompressor, PacksWithRunningTotalsAndTheExtractorListsIt) {
    TestFolder dir;
    const std::string one = Compressible(100000), two = PatternBytes(70000, 7);
    const auto a = dir.Write(L"src\\one.txt", one);
    const auto b = dir.Write(L"src\\two.bin", two);
    // Fixes one.txt's local time, so the date the extractor lists for item 0 can be checked field
    // by field below.
    SetFileLocalTime(a, 2023, 3, 14, 15, 9, 26);

    TCabCompressor c;
    EventLog log;
    log.Attach(c);
    c.FileName = dir / L"out.cab";
    c.AddFile(A(a), "");
    c.AddFile(A(b), "");
    // AddFile already fills the item's size, and OriginalFileSize() adds up all items: 100000 +
    // 70000 = 170000.
    EXPECT_EQ(c.Item(0).FileSize, 100000);
    EXPECT_EQ(c.OriginalFileSize(), 170000);
    ASSERT_TRUE(c.Compress());

    EXPECT_EQ(log.events.front(), "start");
    EXPECT_EQ(log.events.back(), "finish:0");
    EXPECT_EQ(c.SourceFileSize(), 170000);
    EXPECT_GT(c.CompressedFileSize(), 0);
    EXPECT_LT(c.CompressedFileSize(), 170000);
    // The last report carries the run's totals; the file index follows the items.
    EXPECT_EQ(log.events[log.events.size() - 2],
              "progress:1:" + A(b) + ":170000:" + std::to_string(c.CompressedFileSize()));
    // The first report comes right after "start", carries index 0 and a's full name; its running
    // totals are not checked here.
    EXPECT_EQ(log.events[1].rfind("progress:0:" + A(a) + ":", 0), 0u);
    EXPECT_TRUE(log.errors.empty());

    TCabExtractor x;
    x.SetFileName(dir / L"out.cab");
    ASSERT_EQ(x.FileCount(), 2);
    EXPECT_EQ(x.Item(0).FileName, "one.txt");
    EXPECT_EQ(x.Item(0).FileSize, 100000);
    // AddFile was given an empty destination, so the listed item has no folder part.
    EXPECT_EQ(x.Item(0).DestinationPath, "");
    EXPECT_EQ(x.Item(1).FileName, "two.bin");
    EXPECT_EQ(x.Item(1).FileSize, 70000);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(x.Item(0).FileDate, y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{2023, 3, 14, 15, 9, 26}));
}

TEST(CabCompressor, CompressionTypesGiveTheirCodesAndRoundTrip) {
    struct Case {
        TCabCompressionType type;
        TCabLZXLevel level;
        std::uint16_t code;
    } cases[] = {{cctNone, cllHighest, 0x0000},
                 {cctMSZIP, cllHighest, 0x0001},
                 {cctLZX, cllLowest, 0x0F03},
                 {cctLZX, cllMedium, 0x1203},
                 {cctLZX, cllHighest, 0x1503}};
    TestFolder dir;
    // 200000 compressible bytes followed by 50000 pattern bytes, 250000 in all.
    const std::string data = Compressible(200000) + PatternBytes(50000);
    const auto src = dir.Write(L"data.bin", data);
    for (const Case& k : cases) {
        // Each case is labelled with its expected code, so a failure names the type and level it
        // came from.
        SCOPED_TRACE(k.code);
        TCabCompressor c;
        c.CompressionType = k.type;
        c.CompressionLZXLevel = k.level;
        EXPECT_EQ(c.CompressionCode(), k.code);
        c.FileName = dir / L"t.cab";
        c.AddFile(A(src), "");
        ASSERT_TRUE(c.Compress());
        if (k.type == cctNone) {
            // Without compression the cabinet holds all 250000 data bytes plus its headers.
            EXPECT_GE(c.CompressedFileSize(), 250000);
        }

        TCabExtractor x;
        // / binds before +, so the code is appended to the path ending in "out", which gives the
        // same folder the check below reads from.
        x.DestinationPath = dir / L"out" + std::to_wstring(k.code);
        x.SetFileName(dir / L"t.cab");
        ASSERT_TRUE(x.Extract(false));
        EXPECT_EQ(ReadFileBytes(dir / (L"out" + std::to_wstring(k.code) + L"\\data.bin")), data);
    }
}

TEST(CabCompressor, MissingSourceIsRecordedAndTheRunGoesOn) {
    TestFolder dir;
    const auto good = dir.Write(L"good.txt", "present");
    TCabCompressor c;
    EventLog log;
    log.Attach(c);
    c.FileName = dir / L"out.cab";
    c.AddFile(A(dir / L"missing.txt"), "");
    c.AddFile(A(good), "");
    // Before the totals are taken the missing file still reads as size 0.
    EXPECT_EQ(c.Item(0).FileSize, 0);
    EXPECT_EQ(c.OriginalFileSize(), 7);
    // OriginalFileSize() marks a source it cannot find with size -1 and leaves it out of the sum,
    // which is 7, the length of "present".
    EXPECT_EQ(c.Item(0).FileSize, -1);

    // The run still succeeds: the error is recorded and the good file is packed, so the cabinet
    // lists one item.
    EXPECT_TRUE(c.Compress());
    ASSERT_EQ(log.errors, (std::vector<std::uint16_t>{1})); // the library's "cannot open"
    EXPECT_EQ(c.LastError(), 1);
    EXPECT_EQ(log.events.back(), "finish:1");

    TCabExtractor x;
    x.SetFileName(dir / L"out.cab");
    ASSERT_EQ(x.FileCount(), 1);
    EXPECT_EQ(x.Item(0).FileName, "good.txt");

    // With RaiseExceptions set the same error fails the run with the compressor's text;
    // the finish event still comes.
    log = {};
    // Same component and same items as before, now with exceptions on; only the reaction to the
    // error changes.
    c.RaiseExceptions = true;
    try {
        c.Compress();
        ADD_FAILURE() << "no failure";
    } catch (const ECabError& e) {
        EXPECT_EQ(e.Message(), L"Error opening source file");
    }
    // The error event and finish still come, in that order, before the exception leaves
    // Compress().
    EXPECT_EQ(log.events, (std::vector<std::string>{"start", "error:1", "finish:1"}));
}

TEST(CabCompressor, CabinetIntoMissingFolderFailsAtTheFlush) {
    TestFolder dir;
    const auto src = dir.Write(L"a.txt", "abc");
    TCabCompressor c;
    EventLog log;
    log.Attach(c);
    c.FileName = dir / L"no\\such\\folder\\out.cab";
    c.AddFile(A(src), "");
    // The items are read, but the cabinet cannot be written where the folder does not exist;
    // exactly one error is recorded.
    EXPECT_FALSE(c.Compress());
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(c.LastError(), 0);
    EXPECT_EQ(log.events.back(), "finish:" + std::to_string(c.LastError()));
    // Checks the text kept for code 6, whatever code this run recorded.
    EXPECT_EQ(c.ErrorText(6), L"Cabinet file could bot be created");
}

TEST(CabCompressor, SameNameFromTwoFoldersGivesTwoItemsAndReplacesAnExistingCabinet) {
    TestFolder dir;
    const auto a = dir.Write(L"a\\x.exe", "first");
    const auto b = dir.Write(L"b\\x.exe", "second!");
    // A 100000-byte file already stands under the cabinet's name; the size check below shows it is
    // replaced, not appended to.
    dir.Write(L"out.cab", std::string(100000, 'j'));
    Pack(dir / L"out.cab", {a, b});

    TCabExtractor x;
    x.SetFileName(dir / L"out.cab");
    ASSERT_EQ(x.FileCount(), 2);
    EXPECT_EQ(x.Item(0).FileName, "x.exe");
    EXPECT_EQ(x.Item(1).FileName, "x.exe");
    EXPECT_EQ(x.Item(0).FileSize, 5);
    EXPECT_EQ(x.Item(1).FileSize, 7);
    // Two small files pack to well under 1000 bytes, so anything left of the old 100000 bytes
    // would fail this.
    EXPECT_LT(ReadFileBytes(dir / L"out.cab").size(), 1000u);
}

TEST(CabExtractor, EmptyCabinetListsNothingAndExtractsWithZeroTotals) {
    TestFolder dir;
    Pack(dir / L"empty.cab", {});
    TCabExtractor x;
    EventLog log;
    log.Attach(x);
    x.DestinationPath = dir / L"out";
    x.SetFileName(dir / L"empty.cab");
    EXPECT_EQ(x.FileCount(), 0);
    EXPECT_TRUE(log.events.empty()); // a listing raises neither start nor finish
    EXPECT_TRUE(x.Extract(false));
    EXPECT_EQ(log.events, (std::vector<std::string>{"start", "finish:0"}));
    EXPECT_EQ(x.ExtractFileCount(), 0);
    EXPECT_EQ(x.SourceFileSize(), 0);
    // An index past the end of an empty list throws ERangeError rather than returning an item.
    EXPECT_THROW(x.Item(0), ERangeError);
}

TEST(CabExtractor, ExtractAllTakesItsTotalsFromTheListingAndReportsEachFile) {
    TestFolder dir;
    const auto a = dir.Write(L"a.txt", std::string(1000, 'a'));
    const auto b = dir.Write(L"b.txt", std::string(3000, 'b'));
    Pack(dir / L"in.cab", {a, b});
    // b.txt already exists in the target folder, so extracting it meets an existing file.
    dir.Write(L"out\\b.txt", "already here");

    TCabExtractor x;
    // Without dcoOverwriteFiles the existing-file handler receives Cancel already set, and leaving
    // it set skips the file.
    x.Options = dcoForceDirectories; // overwriting off
    EventLog log;
    log.Attach(x);
    std::vector<std::string> exists;
    x.OnFileExists = [&](TCabComponent&, const AnsiString& item, bool& cancel) {
        exists.push_back(item + (cancel ? ":cancel" : ":go"));
    };
    x.DestinationPath = dir / L"out";
    x.SetFileName(dir / L"in.cab");
    EXPECT_TRUE(x.Extract(false));
    EXPECT_EQ(x.ExtractFileCount(), 2);
    // Totals come from the listing: 1000 + 3000 = 4000 bytes, and both files are counted although
    // b.txt is skipped.
    EXPECT_EQ(x.SourceFileSize(), 4000);
    // A skipped file is still reported and counted.
    EXPECT_EQ(log.events, (std::vector<std::string>{"start", "progress:0:a.txt:1000:1000",
                                                    "progress:1:b.txt:3000:4000", "finish:0"}));
    // The handler is told the full target path, once, and only for the file that exists.
    EXPECT_EQ(exists, (std::vector<std::string>{A(dir / L"out\\b.txt") + ":cancel"}));
    EXPECT_EQ(ReadFileBytes(dir / L"out\\b.txt"), "already here");
    EXPECT_EQ(ReadFileBytes(dir / L"out\\a.txt"), std::string(1000, 'a'));
    EXPECT_EQ(x.LastError(), 0);
}

// A folder of the destination that is a link (under wine a Unix link made from the Linux
// side) takes no file, even with overwriting on: the file would land where the link leads.
// The other files are unpacked, and the run answers no.
TEST(CabExtractor, AFolderLinkInTheDestinationTakesNoFile) {
    TestFolder dir;
    TCabCompressor c;
    c.FileName = dir / L"in.cab";
    c.AddFile(A(dir.Write(L"a.txt", "aaa")), "");
    // b.txt goes under "sub\\", the folder that is made a link below, while a.txt goes to the top
    // of the destination.
    c.AddFile(A(dir.Write(L"b.txt", "bbb")), "sub\\");
    ASSERT_TRUE(c.Compress());
    const std::wstring outside = dir / L"outside";
    ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((dir / L"out").c_str(), nullptr));
    const FolderLink sub(dir / L"out\\sub", outside);
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwriting on" : "overwriting off");
        // a.txt is removed before each round, so its check shows it was written again in that
        // round.
        DeleteFileW((dir / L"out\\a.txt").c_str());
        TCabExtractor x;
        x.Options = overwrite ? dcoForceDirectories | dcoOverwriteFiles : dcoForceDirectories;
        EventLog log;
        log.Attach(x);
        x.DestinationPath = dir / L"out";
        x.SetFileName(dir / L"in.cab");
        EXPECT_FALSE(x.Extract(false));
        // Code 8 is recorded once per run, for b.txt; a.txt is still unpacked and nothing reaches
        // the folder the link leads to.
        EXPECT_EQ(log.errors, (std::vector<std::uint16_t>{8}));
        EXPECT_EQ(ReadFileBytes(dir / L"out\\a.txt"), "aaa");
        EXPECT_FALSE(FileExists(outside + L"\\b.txt"));
        EXPECT_TRUE(IsLink(sub.Path()));
    }
}

// A file of the destination that is a link, leading to a file that does not exist, is
// announced and never written through, even with overwriting on. Only where the system
// makes links to files (kNoFileLinks).
TEST(CabExtractor, AFileLinkInTheDestinationIsNeverWrittenThrough) {
    TestFolder dir;
    TCabCompressor c;
    c.FileName = dir / L"in.cab";
    c.AddFile(A(dir.Write(L"a.txt", "aaa")), "");
    ASSERT_TRUE(c.Compress());
    ASSERT_TRUE(CreateDirectoryW((dir / L"out").c_str(), nullptr));
    // The link's target gone.txt does not exist; where file links cannot be made the test is
    // skipped with kNoFileLinks.
    if (!MakeSymbolicLink(dir / L"out\\a.txt", dir / L"gone.txt")) GTEST_SKIP() << kNoFileLinks;
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwriting on" : "overwriting off");
        TCabExtractor x;
        x.Options = overwrite ? dcoForceDirectories | dcoOverwriteFiles : dcoForceDirectories;
        EventLog log;
        log.Attach(x);
        std::vector<std::string> exists;
        x.OnFileExists = [&](TCabComponent&, const AnsiString& item, bool&) {
            exists.push_back(item);
        };
        x.DestinationPath = dir / L"out";
        x.SetFileName(dir / L"in.cab");
        // With overwriting off the file is skipped through the handler and the run succeeds; with
        // overwriting on the write is refused and the run answers no.
        EXPECT_EQ(x.Extract(false), !overwrite);
        EXPECT_EQ(exists, (std::vector<std::string>{A(dir / L"out\\a.txt")}));
        // Refused when it would be overwritten.
        EXPECT_EQ(log.errors, std::vector<std::uint16_t>(overwrite ? 1 : 0, 8));
        EXPECT_FALSE(FileExists(dir / L"gone.txt"));
        EXPECT_TRUE(IsLink(dir / L"out\\a.txt"));
    }
    DeleteFileW((dir / L"out\\a.txt").c_str());
}

TEST(CabExtractor, MissingTargetFolderIsAnnouncedThenCreatedWithItsParents) {
    TestFolder dir;
    const auto a = dir.Write(L"x.dll", "dll bytes");
    TCabCompressor c;
    c.FileName = dir / L"in.cab";
    // The item is stored with the destination folder "bin\\deep\\", which becomes part of its
    // listed name.
    c.AddFile(A(a), "bin\\deep\\");
    ASSERT_TRUE(c.Compress());

    TCabExtractor x;
    x.Options = dcoForceDirectories;
    std::vector<std::string> asked;
    // With dcoForceDirectories the handler receives Cancel cleared, so leaving it alone lets the
    // folder be made.
    x.OnFolderRequired = [&](TCabComponent&, const AnsiString& item, bool& cancel) {
        asked.push_back(item + (cancel ? ":cancel" : ":go"));
    };
    x.DestinationPath = dir / L"upd\\new";
    x.SetFileName(dir / L"in.cab");
    ASSERT_EQ(x.Item(0).FileName, "bin\\deep\\x.dll");
    EXPECT_EQ(x.Item(0).DestinationPath, "bin\\deep\\");
    EXPECT_TRUE(x.Extract(false));
    // Asked once, for the full folder without a trailing backslash; "upd" and "new" are made along
    // with it.
    EXPECT_EQ(asked, (std::vector<std::string>{A(dir / L"upd\\new\\bin\\deep") + ":go"}));
    EXPECT_EQ(ReadFileBytes(dir / L"upd\\new\\bin\\deep\\x.dll"), "dll bytes");

    // Without forced folders the file is skipped when the handler leaves Cancel set.
    TCabExtractor y;
    y.Options = 0;
    y.DestinationPath = dir / L"other";
    y.SetFileName(dir / L"in.cab");
    EXPECT_TRUE(y.Extract(false));
    EXPECT_FALSE(FileExists(dir / L"other\\bin\\deep\\x.dll"));
    // A file skipped this way records no error, and the run succeeds.
    EXPECT_EQ(y.LastError(), 0);
}

TEST(CabExtractor, SelectedAndSingleItemRuns) {
    TestFolder dir;
    Pack(dir / L"in.cab",
         {dir.Write(L"a.txt", "aa"), dir.Write(L"b.txt", "bbb"), dir.Write(L"c.txt", "cccc")});
    TCabExtractor x;
    x.DestinationPath = dir / L"sel";
    x.SetFileName(dir / L"in.cab");
    x.Item(0).Selected = true;
    x.Item(2).Selected = true;
    // Extract(true) takes only the selected items: a.txt and c.txt, 2 + 4 = 6 bytes.
    EXPECT_TRUE(x.Extract(true));
    EXPECT_EQ(x.ExtractFileCount(), 2);
    EXPECT_EQ(x.SourceFileSize(), 6);
    EXPECT_TRUE(FileExists(dir / L"sel\\a.txt"));
    EXPECT_FALSE(FileExists(dir / L"sel\\b.txt"));
    EXPECT_TRUE(FileExists(dir / L"sel\\c.txt"));

    x.DestinationPath = dir / L"one";
    // A single item chosen by name: one file of 3 bytes; the others are not written.
    EXPECT_TRUE(x.Extract(AnsiString("b.txt")));
    EXPECT_EQ(x.ExtractFileCount(), 1);
    EXPECT_EQ(x.SourceFileSize(), 3);
    EXPECT_EQ(ReadFileBytes(dir / L"one\\b.txt"), "bbb");
    EXPECT_FALSE(FileExists(dir / L"one\\a.txt"));
    EXPECT_FALSE(x.Extract(AnsiString("B.TXT"))); // names compare exactly
    // The single-item choice is cleared once the run ends, whether the name was found or not.
    EXPECT_EQ(x.Items.SingleItem, nullptr);
}

TEST(CabExtractor, NamesWithOneFormInTheCodePageAreToldApartByTheirExactForm) {
    // "ｘ.txt" is stored as UTF-8 (the code page holds it only by best fit) and reads "x.txt"
    // in the code page, as the plain "x.txt" stored beside it does.
    TestFolder dir;
    TCabCompressor c;
    c.FileName = dir / L"in.cab";
    // The paths are passed without A(), so the fullwidth name is not reduced to the code page on
    // the way in.
    c.AddFile(dir.Write(L"a\\\uFF58.txt", "fullwidth"), "");
    c.AddFile(dir.Write(L"b\\x.txt", "plain"), "");
    ASSERT_TRUE(c.Compress());
    TCabExtractor x;
    x.SetFileName(dir / L"in.cab");
    ASSERT_EQ(x.FileCount(), 2);
    // Both items read the same in the code page; only WideFileName tells them apart.
    EXPECT_EQ(x.Item(0).FileName, x.Item(1).FileName);
    EXPECT_EQ(x.Item(0).WideFileName, L"\uFF58.txt");
    EXPECT_EQ(x.Item(1).WideFileName, L"x.txt");
    x.DestinationPath = dir / L"one";
    // The integer 0 chooses the item by index, not by the name both items share, so only the
    // fullwidth file is written.
    EXPECT_TRUE(x.Extract(0));
    EXPECT_EQ(ReadFileBytes(dir / L"one\\\uFF58.txt"), "fullwidth");
    EXPECT_FALSE(FileExists(dir / L"one\\x.txt"));
    x.DestinationPath = dir / L"sel";
    x.Item(1).Selected = true;
    // Selection also goes by item, not by name, so only the plain x.txt comes out.
    EXPECT_TRUE(x.Extract(true));
    EXPECT_EQ(ReadFileBytes(dir / L"sel\\x.txt"), "plain");
    EXPECT_FALSE(FileExists(dir / L"sel\\\uFF58.txt"));
}

TEST(CabExtractor, ErrorRecordingRaisesTheEventAlsoForCodeZeroAndCanThrow) {
    TCabExtractor x;
    EventLog log;
    log.Attach(x);
    // Even code 0 raises the error event.
    x.RecordError(0);
    EXPECT_EQ(log.errors, (std::vector<std::uint16_t>{0}));
    x.RecordError(7);
    EXPECT_EQ(x.LastError(), 7);
    x.RaiseExceptions = true;
    try {
        // With RaiseExceptions set, recording throws ECabError carrying the text for the code;
        // code 4 is the corrupt-cabinet text.
        x.RecordError(4);
        FAIL() << "no failure";
    } catch (const ECabError& e) {
        EXPECT_EQ(e.Message(), L"Cabinet file is corrupt");
    }
    // 12 lies outside the extractor's texts and 9 outside the compressor's; both give the same
    // fallback text, while 3 is one of the compressor's own.
    EXPECT_EQ(x.ErrorText(12), L"Unknown error code");
    TCabCompressor c;
    EXPECT_EQ(c.ErrorText(9), L"Unknown error code");
    EXPECT_EQ(c.ErrorText(3), L"Out of memory");
}

TEST(CabExtractor, NotACabinetKeepsTheListAndRecordsTheCopyFailureAfterFinish) {
    TestFolder dir;
    Pack(dir / L"in.cab", {dir.Write(L"a.txt", "aa")});
    const auto junk = dir.Write(L"junk.cab", "this is no cabinet at all, just text");
    TCabExtractor x;
    EventLog log;
    // The first listing is made before the log is attached; listing the junk file afterwards shows
    // neither listing raises events.
    x.SetFileName(dir / L"in.cab");
    log.Attach(x);
    x.SetFileName(junk);
    EXPECT_FALSE(x.IsCabFile(junk));
    // A file that is no cabinet leaves the earlier list in place, here the one item of in.cab.
    ASSERT_EQ(x.FileCount(), 1);
    EXPECT_TRUE(log.events.empty());
    x.DestinationPath = dir / L"out";
    EXPECT_FALSE(x.Extract(false));
    // The run finishes with 0 and the failure is recorded only afterwards, as code 2.
    EXPECT_EQ(log.events, (std::vector<std::string>{"start", "finish:0", "error:2"}));
    EXPECT_EQ(x.ErrorText(x.LastError()), L"File not in CAB format");
}

TEST(CabExtractor, TargetThatCannotBeCreatedStopsTheCopyWithCode8) {
    TestFolder dir;
    Pack(dir / L"in.cab", {dir.Write(L"a.txt", "aa"), dir.Write(L"b.txt", "bbb")});
    const auto held = dir.Write(L"out\\a.txt", "held");
    // Share mode 0 keeps the extractor from opening a.txt while this handle is open.
    HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    TCabExtractor x;
    EventLog log;
    log.Attach(x);
    x.DestinationPath = dir / L"out";
    x.SetFileName(dir / L"in.cab");
    EXPECT_FALSE(x.Extract(false));
    CloseHandle(h);
    // a.txt is reported, then fails with 8; finish carries 8, the code is recorded once more after
    // finish, and b.txt is never reached.
    EXPECT_EQ(log.events, (std::vector<std::string>{"start", "progress:0:a.txt:2:2", "error:8",
                                                    "finish:8", "error:8"}));
    EXPECT_EQ(ReadFileBytes(held), "held");
    EXPECT_FALSE(FileExists(dir / L"out\\b.txt"));
}

TEST(CabEngine, FailureInAHandlerStopsTheLibraryAndPassesOnAfterFinish) {
    TestFolder dir;
    const auto a = dir.Write(L"a.txt", Compressible(300000));
    const auto b = dir.Write(L"b.txt", "bbb");
    {
        TCabCompressor c;
        EventLog log;
        log.Attach(c);
        // Set after Attach, this replaces the log's progress handler, so the log shows no
        // progress; the thrown Error leaves Compress() itself.
        c.OnProgress = [](TCabComponent&, const AnsiString&, std::int32_t, std::int64_t,
                          std::int64_t) { throw Error(L"stop packing"); };
        c.FileName = dir / L"stopped.cab";
        c.AddFile(A(a), "");
        c.AddFile(A(b), "");
        EXPECT_THROW(c.Compress(), Error);
        // Finish is raised before the handler's exception passes on, and it carries 0 because no
        // cabinet error was recorded.
        EXPECT_EQ(log.events.back(), "finish:0");
        // The source the library abandoned is not left open.
        HANDLE h = CreateFileW(a.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    Pack(dir / L"in.cab", {a, b});
    TCabExtractor x;
    EventLog log;
    log.Attach(x);
    x.OnProgress = [](TCabComponent&, const AnsiString&, std::int32_t index, std::int64_t,
                      std::int64_t) {
        // Throws at the report for the second file, after a.txt has been written.
        if (index == 1) throw Error(L"stop unpacking");
    };
    x.DestinationPath = dir / L"out";
    x.SetFileName(dir / L"in.cab");
    try {
        x.Extract(false);
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.Message(), L"stop unpacking");
    }
    // Like the compressor, the extractor raises finish with 0 before passing the exception on.
    EXPECT_EQ(log.events, (std::vector<std::string>{"start", "finish:0"}));
    EXPECT_TRUE(FileExists(dir / L"out\\a.txt"));
    EXPECT_FALSE(FileExists(dir / L"out\\b.txt"));
    // The component is usable again afterwards.
    x.OnProgress = nullptr;
    // A full second run into the same folder succeeds and writes b.txt.
    EXPECT_TRUE(x.Extract(false));
    EXPECT_EQ(ReadFileBytes(dir / L"out\\b.txt"), "bbb");
}

TEST(CabEngine, RunsStartedFromAnotherRunsEventLeaveItsFilesIntact) {
    // Each run reaches its files (the cabinet, its temporary files, sources and targets) by
    // the names it gave the library; a run inside another's event must not disturb them.
    TestFolder dir;
    const auto a = dir.Write(L"a.txt", Compressible(200000));
    const auto b = dir.Write(L"b.txt", "bbb");
    int inner = 0;
    // One full nested round: packs b.txt into a new numbered cabinet and unpacks it into a folder
    // of the same number.
    auto innerRound = [&] {
        const std::wstring n = std::to_wstring(++inner);
        Pack(dir / (L"inner" + n + L".cab"), {b});
        TCabExtractor x;
        x.DestinationPath = dir / (L"inner" + n);
        x.SetFileName(dir / (L"inner" + n + L".cab"));
        EXPECT_TRUE(x.Extract(false));
        EXPECT_EQ(ReadFileBytes(dir / (L"inner" + n + L"\\b.txt")), "bbb");
    };

    TCabCompressor c;
    c.FileName = dir / L"outer.cab";
    c.AddFile(A(a), "");
    c.AddFile(A(b), "");
    c.OnProgress = [&](TCabComponent&, const AnsiString&, std::int32_t, std::int64_t,
                       std::int64_t) {
        // Only the first report of the outer packing starts a round, so exactly one inner round
        // runs during Compress().
        if (inner == 0) innerRound();
    };
    ASSERT_TRUE(c.Compress());
    EXPECT_EQ(c.LastError(), 0);

    TCabExtractor x;
    x.DestinationPath = dir / L"out";
    x.SetFileName(dir / L"outer.cab");
    ASSERT_EQ(x.FileCount(), 2);
    x.OnProgress = [&](TCabComponent&, const AnsiString&, std::int32_t index, std::int64_t,
                       std::int64_t) {
        // The second round runs inside the extraction's first report, so inner ends at 2.
        if (index == 0) innerRound();
    };
    EXPECT_TRUE(x.Extract(false));
    EXPECT_EQ(x.LastError(), 0);
    EXPECT_EQ(inner, 2);
    // Both outer files come out whole after the nested runs.
    EXPECT_EQ(ReadFileBytes(dir / L"out\\a.txt"), Compressible(200000));
    EXPECT_EQ(ReadFileBytes(dir / L"out\\b.txt"), "bbb");
}

// Writes the low bytes bytes of value, lowest first, as the cabinet format stores numbers: 0x0103
// in 2 bytes gives 0x03 then 0x01.
void Put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// One MSZIP data block (CFDATA, no checksum) of data, at most 32 KiB: "CK" and a whole
// deflate stream of its own.
std::string MsZipBlock(const std::string& data) {
    z_stream z{};
    // A negative window size gives raw deflate, with no zlib header or trailer, the form an MSZIP
    // block holds after "CK".
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer so that one Z_FINISH call completes the whole stream.
    std::string packed(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(packed.size() - z.avail_out);
    deflateEnd(&z);
    std::string block;
    Put(block, 0, 4); // no checksum
    // The packed size counts the two "CK" bytes, so it is 2 more than the deflate output.
    Put(block, static_cast<std::uint32_t>(2 + packed.size()), 2);
    // The unpacked size has 2 bytes, which is why the data is limited to 32 KiB.
    Put(block, static_cast<std::uint32_t>(data.size()), 2);
    return block + "CK" + packed;
}

// A cabinet of one MSZIP folder holding first.txt (32 KiB of text) and big.bin (zeroBlocks
// times 32 KiB of zeros), written by hand: a cabinet of 1 GiB takes a moment to make this way.
void WriteCabinetWithABigFile(const std::wstring& path, const std::string& first,
                              std::uint32_t zeroBlocks) {
    const std::string firstBlock = MsZipBlock(first);
    const std::string zeroBlock = MsZipBlock(std::string(32768, '\0'));
    std::string files;
    const std::pair<const char*, std::uint32_t> entries[] = {{"first.txt", 32768u},
                                                             {"big.bin", zeroBlocks * 32768u}};
    std::uint32_t inFolder = 0;
    for (const auto& [name, size] : entries) {
        Put(files, size, 4);
        // Each file's offset in the folder's unpacked data: first.txt at 0, big.bin at 32768.
        Put(files, inFolder, 4);
        Put(files, 0, 2);      // the folder
        Put(files, 0x5721, 2); // date
        Put(files, 0, 2);      // time
        Put(files, 0x20, 2);   // attributes
        files += name;
        files.push_back('\0');
        // Running offset: the first file's size is added to give the next file's start.
        inFolder += size;
    }
    // The fixed header takes 36 bytes (24 in four-byte fields and 12 in two-byte fields below),
    // and the one folder record takes 8 more.
    const std::uint32_t headers = 36 + 8;
    const std::uint32_t dataStart = headers + static_cast<std::uint32_t>(files.size());
    std::string head = "MSCF";
    Put(head, 0, 4);
    // Total cabinet size: headers and file records, then the first block and every zero block.
    Put(head,
        dataStart + static_cast<std::uint32_t>(firstBlock.size() + zeroBlocks * zeroBlock.size()),
        4);
    Put(head, 0, 4);
    Put(head, headers, 4); // the first file record
    Put(head, 0, 4);
    Put(head, 0x0103, 2); // version 1.3
    Put(head, 1, 2);      // folders
    Put(head, 2, 2);      // files
    Put(head, 0, 2);      // flags
    Put(head, 0, 2);      // set
    Put(head, 0, 2);      // cabinet number
    Put(head, dataStart, 4);
    // The folder's block count: first.txt's one block plus zeroBlocks blocks of zeros.
    Put(head, 1 + zeroBlocks, 2);
    Put(head, 1, 2); // MSZIP
    std::string zeros;
    // 1024 zero blocks are built once and written repeatedly, so the writes below stay few.
    for (int i = 0; i < 1024; ++i)
        zeros += zeroBlock;
    // CREATE_NEW fails if the file is already there, which the ASSERT turns into a test failure.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto write = [&](const std::string& bytes) {
        DWORD put = 0;
        EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    };
    write(head + files + firstBlock);
    // Writes whole batches of 1024 blocks, so zeroBlocks is expected to be a multiple of 1024;
    // 32768 blocks take 32 writes and make 32768 × 32768 bytes = 1 GiB.
    for (std::uint32_t i = 0; i < zeroBlocks; i += 1024)
        write(zeros);
    CloseHandle(h);
}

// The process below, started by the test after it: unpacks the cabinet named in the
// environment into the folder named there.
TEST(DISABLED_CabinetUnpacking, UnpacksTheCabinetOfTheEnvironment) {
    // Both variables are set by the test below when it starts this one in its own process.
    const wchar_t* cabinet = _wgetenv(L"KOREKTA_TEST_CABINET");
    const wchar_t* destination = _wgetenv(L"KOREKTA_TEST_DESTINATION");
    ASSERT_TRUE(cabinet && destination);
    TCabExtractor x;
    x.DestinationPath = destination;
    x.SetFileName(cabinet);
    EXPECT_TRUE(x.Extract(false));
}

// A process that ends part-way through a file (killed, or crashed in the library) leaves no
// file under its real name that is not whole: the file stands under a temporary name beside
// its target until it is complete. Shown by ending the process while it writes a file of
// 1 GiB; the file unpacked before it is there in whole.
TEST(CabExtractor, AProcessEndedMidFileLeavesNoCutFileUnderItsName) {
    TestFolder dir;
    const std::string first = PatternBytes(32768, 3);
    // 32768 zero blocks make big.bin 1 GiB, so its writing lasts long enough to be caught and cut.
    WriteCabinetWithABigFile(dir / L"big.cab", first, 32768);
    const std::wstring dest = dir / L"out\\";
    ASSERT_TRUE(CreateDirectoryW(dest.c_str(), nullptr));
    // Runs the disabled test above in a child process, with the cabinet and the destination given
    // through the environment.
    TestProcess child(L"DISABLED_CabinetUnpacking.*", {{L"KOREKTA_TEST_CABINET", dir / L"big.cab"},
                                                       {L"KOREKTA_TEST_DESTINATION", dest}});
    ASSERT_TRUE(child.Started());
    // Ended as soon as the big file is being written, under whatever name: once first.txt is
    // in place, the temporary file is the big file's.
    auto sizeOf = [](const std::wstring& pattern) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return std::uint64_t{0};
        FindClose(h);
        return (std::uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow;
    };
    // Polls every millisecond for up to 60 seconds while the child is still running, and stops
    // once big.bin has bytes or first.txt is done and a temporary file has begun.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000 && child.Wait(0) == -1;
         Sleep(1))
        if (sizeOf(dest + L"big.bin") > 0 ||
            (FileExists(dest + L"first.txt") && sizeOf(dest + L"~cab*.tmp") > 0))
            break;
    // Wait(0) answers -1 while the child is still running; if it had already ended, there would be
    // nothing cut to look at.
    ASSERT_EQ(child.Wait(0), -1) << "the unpacking ended before it could be ended";
    child.Stop();

    // No entry of any kind may stand under big.bin's name after the process is ended.
    EXPECT_FALSE(EntryExists(dest + L"big.bin"))
        << "a cut file of " << sizeOf(dest + L"big.bin") << " bytes under its real name";
    const std::uint64_t cut = sizeOf(dest + L"~cab*.tmp");
    EXPECT_GT(cut, 0u);
    // The temporary file holds part of big.bin: more than nothing, less than its full 2^30 bytes.
    EXPECT_LT(cut, 1u << 30);
    EXPECT_EQ(ReadFileBytes(dest + L"first.txt"), first);
}

} // namespace

namespace {

// Runs only where Cabinet.dll has been made unloadable (the pack_tests_without_cabinet test
// disables it in wine): every engine operation fails naming it, the rest still works.
TEST(CabinetLibraryMissing, EveryOperationFailsNamingCabinetDll) {
    // Only runs where the environment marks Cabinet.dll as disabled; anywhere else the test is
    // skipped.
    if (!std::getenv("KOREKTA_CABINET_DISABLED")) GTEST_SKIP() << "Cabinet.dll is available";
    TestFolder dir;
    const auto src = dir.Write(L"a.txt", "abc");
    // Fails when the operation does not throw, and when the thrown message does not name
    // Cabinet.dll.
    auto expectNamed = [](auto&& operation, const char* what) {
        try {
            operation();
            ADD_FAILURE() << what << ": no failure";
        } catch (const Error& e) {
            EXPECT_NE(e.Message().find(L"Cabinet.dll"), std::wstring::npos) << what;
        }
    };
    TCabCompressor c;
    c.FileName = dir / L"out.cab";
    c.AddFile(A(src), "");
    expectNamed([&] { c.Compress(); }, "Compress");
    TCabExtractor x;
    expectNamed([&] { x.IsCabFile(src); }, "IsCabFile");
    // Setting the file name lists the cabinet, so it needs the library as well.
    expectNamed([&] { x.SetFileName(src); }, "FileName");
    expectNamed([&] { x.Extract(false); }, "Extract");
    TUnvFMZip window;
    std::vector<std::wstring> files{src};
    std::wstring first;
    expectNamed([&] { window.CCompres(files, dir / L"w.cab"); }, "CCompres");
    expectNamed([&] { window.DCompres(src, dir / L"out", first); }, "DCompres");
    // The ZIP functions do not go through Cabinet.dll and work without it.
    EXPECT_TRUE(window.ZipFile(dir / L"a.zip", src));
    EXPECT_TRUE(window.UnZipFile(dir / L"a.zip", dir / L"unz"));
}

} // namespace
