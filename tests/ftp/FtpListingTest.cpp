// The platform-free listing pieces on their own: lines cut from the data connection's bytes,
// MLSD lines, LIST lines in the Unix and the DOS format.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ftp/FtpListing.h"

namespace {

// Listing bytes arrive in pieces of any size: the lines are the same whatever the cuts, a
// CR at the end of one piece and its LF at the start of the next included.
TEST(FtpListing, LinesAreTheSameWhereverTheDataIsCut) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nbb\n\r\nccc", {"a", "bb", "ccc"}},
        {"\r\n\n\r\n", {}},
        {"x\r", {"x"}},
        {"a\rb\r\n\rc\n", {"a\rb", "\rc"}},
        {"", {}},
        {std::string(70000, 'n') + "\r\n" + "tail", {std::string(70000, 'n'), "tail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20));
        EXPECT_EQ(SplitListingLines(c.bytes), c.lines);
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{32768}}) {
            SCOPED_TRACE(piece);
            std::vector<std::string> lines;
            ListingLineSplitter splitter(c.bytes.size());
            const auto keep = [&lines](std::string_view line) { lines.emplace_back(line); };
            for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                splitter.Feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at), keep);
            splitter.Finish(keep);
            EXPECT_EQ(lines, c.lines);
        }
    }
}

TEST(FtpMlsd, ParsesFactsTypesAndNames) {
    auto lines = SplitListingLines("type=cdir;modify=20240101120000; .\r\n"
                                   "type=pdir; ..\r\n\r\n"
                                   "Type=File;Size=1234;Perm=r; a b.txt\n"
                                   "type=dir;unique=9; za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\n"
                                   "type=file; bad\xF3\n"
                                   "type=file;charset=ISO-8859-1; caf\xE9\n"
                                   "type=OS.unix=slink:/x; link\n"
                                   "type=file;UNIX.type=fifo; pipe\n"
                                   "size=5;type=file;");
    ASSERT_EQ(lines.size(), 9u);
    std::vector<FtpListItem> items;
    for (const auto& l : lines)
        items.push_back(ParseMlsdLine(l));
    EXPECT_EQ(items[0].FileName, L".");
    EXPECT_EQ(items[0].ItemType, FtpItemType::Directory);
    EXPECT_EQ(items[0].Modified, L"20240101120000");
    EXPECT_EQ(items[1].FileName, L"..");
    EXPECT_EQ(items[1].ItemType, FtpItemType::Directory);
    EXPECT_EQ(items[2].FileName, L"a b.txt");
    EXPECT_EQ(items[2].ItemType, FtpItemType::File);
    EXPECT_EQ(items[2].Size, 1234);
    EXPECT_EQ(items[2].Permissions, L"r");
    EXPECT_EQ(items[3].FileName, L"za\u017C\u00F3\u0142\u0107");
    EXPECT_EQ(items[3].ItemType, FtpItemType::Directory);
    EXPECT_EQ(items[3].UniqueId, L"9");
    EXPECT_EQ(items[4].FileName, L"bad\u00F3"); // no UTF-8: byte for byte
    EXPECT_EQ(items[5].FileName, L"caf\u00E9");
    EXPECT_EQ(items[6].ItemType, FtpItemType::Link);
    EXPECT_EQ(items[7].ItemType, FtpItemType::Pipe);
    EXPECT_EQ(items[8].FileName, L"");
    EXPECT_EQ(items[8].Size, 5);
}

TEST(FtpList, ReadsUnixAndDosLines) {
    struct Row {
        const wchar_t* line;
        const wchar_t* name = nullptr; // nullptr: the line is in neither format
        std::int64_t size = 0;
        FtpItemType type = FtpItemType::File;
        const wchar_t* modified = L"";
    };
    const FtpListDate today{2024, 6};
    const Row rows[] = {
        // vsftpd: numeric owner and group, a date of this half year (no year).
        {L"-rw-r--r--    1 0        0            1234 Jun 03 09:15 firmy.txt", L"firmy.txt", 1234,
         FtpItemType::File, L"20240603091500"},
        // A month still to come this year is last year's.
        {L"-rw-r--r--    1 0        0               5 Dec 24 18:00 old.txt", L"old.txt", 5,
         FtpItemType::File, L"20231224180000"},
        {L"drwxr-xr-x   2 owner group 4096 Mar  5  2021 Dunvel", L"Dunvel", 4096,
         FtpItemType::Directory, L"20210305000000"},
        // Blanks inside and at the start of a name are the name's; a group may be missing.
        {L"-rw-------   1 owner    7 Jan 31 2020  two  blanks ", L" two  blanks ", 7,
         FtpItemType::File, L"20200131000000"},
        {L"lrwxrwxrwx   1 o g 11 Feb 29 23:59 current -> Dunvel/x.exe", L"current", 11,
         FtpItemType::Link, L"20240229235900"},
        {L"-rw-r--r--+  1 o g 0 may 1 00:00 acl.txt", L"acl.txt", 0, FtpItemType::File,
         L"20240501000000"},
        // A name that looks like a date is still the name.
        {L"-rw-r--r-- 1 o g 9 Jan 01 12:00 Feb 02 2020", L"Feb 02 2020", 9, FtpItemType::File,
         L"20240101120000"},
        // Owners and groups named like a month, a day, a time or a year do not move the
        // fields, with the group or without it.
        {L"-rw-r--r-- 1 jan 20 1234 Jan 01 12:00 a.txt", L"a.txt", 1234, FtpItemType::File,
         L"20240101120000"},
        {L"-rw-r--r-- 1 Mar 01 2020 Apr 02 12:00 a.txt", L"a.txt", 2020, FtpItemType::File,
         L"20240402120000"},
        {L"-rw-r--r-- 1 may 77 May 05 2019 Jun 06 12:00", L"Jun 06 12:00", 77, FtpItemType::File,
         L"20190505000000"},
        {L"-rw-r--r-- 1 jan 8 Feb 02 10:00 b", L"b", 8, FtpItemType::File, L"20240202100000"},
        // Neither place fits (no link count, no owner): the first date after a size.
        {L"-rw-r--r-- 6 Mar 03 2022 c d", L"c d", 6, FtpItemType::File, L"20220303000000"},
        {L"-rw-r--r-- 1 o g 9 Jan 01 12:00 za\u017C\u00F3\u0142\u0107.txt",
         L"za\u017C\u00F3\u0142\u0107.txt", 9, FtpItemType::File, L"20240101120000"},
        // IIS, 12-hour and 24-hour clocks, two- and four-digit years.
        {L"01-15-24  03:45PM       <DIR>          Dunvel", L"Dunvel", -1, FtpItemType::Directory,
         L"20240115154500"},
        {L"12-31-99  12:05AM                 1234 a b.txt", L"a b.txt", 1234, FtpItemType::File,
         L"19991231000500"},
        {L"07-04-2023  18:30                 77 plik.cab", L"plik.cab", 77, FtpItemType::File,
         L"20230704183000"},
        // Neither format.
        {L"firmy.txt", nullptr},
        {L"-rw-r--r-- 1 o g 9 Jan 01 12:00", nullptr},    // no name
        {L"-rw-r--r-- 1 o g 9 Jan 01 12:00 ", nullptr},   // only the separating blank
        {L"-rw-r--r-- 1 o g x9 Jan 01 12:00 a", nullptr}, // no size
        {L"-rw-r--r-- 1 o g 9 Jan 32 12:00 a", nullptr},  // no such day
        {L"-rw-r--r-- 1 o g 9 Jan 01 24:00 a", nullptr},  // no such hour
        {L"?rw-r--r-- 1 o g 9 Jan 01 12:00 a", nullptr},  // no file kind
        {L"-rw-r--r-- 1 o g 99999999999999999999 Jan 01 12:00 a", nullptr}, // size overflows
        {L"13-15-24  03:45PM  12 a", nullptr},                              // no such month
        {L"01-15-24  13:45PM  12 a", nullptr},                              // no such 12-hour time
        {L"01-15-24  03:45PM  -12 a", nullptr},                             // a negative size
        {L"01-15-24  03:45PM  <DIR>", nullptr},                             // no name
        {L"01/15/24  03:45PM  12 a", nullptr},                              // other separators
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.line)));
        const std::optional<FtpListItem> item = ParseListLine(r.line, today);
        if (!r.name) {
            EXPECT_FALSE(item.has_value());
            continue;
        }
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->FileName, r.name);
        EXPECT_EQ(item->Size, r.size);
        EXPECT_EQ(item->ItemType, r.type);
        EXPECT_EQ(item->Modified, r.modified);
    }
}

TEST(FtpList, TotalLineAndNameCheck) {
    EXPECT_TRUE(IsListTotalLine(L"total 12"));
    EXPECT_TRUE(IsListTotalLine(L"TOTAL 0"));
    EXPECT_FALSE(IsListTotalLine(L"total 12 x"));
    EXPECT_FALSE(IsListTotalLine(L"totals 12"));
    EXPECT_TRUE(IsAcceptableListName(L"a b.txt"));
    EXPECT_FALSE(IsAcceptableListName(L"a\rb"));
    EXPECT_FALSE(IsAcceptableListName(L"a\nb"));
    EXPECT_FALSE(IsAcceptableListName(std::wstring(L"a\0b", 3)));
}

// The reader of one listing: which lines become items, when the listing is unreadable, and
// that it stops taking bytes at the first entry past its limit (3 entries here).
TEST(FtpListingReader, MakesItemsOfTheLinesAsTheyCome) {
    using Format = FtpListingReader::Format;
    const auto eightBit = FtpControlEncoding::EightBit;
    const std::string unix = "-rw-r--r-- 1 o g 3 Jan 01 12:00 ";
    struct Case {
        const char* name;
        Format format;
        FtpControlEncoding encoding;
        std::size_t entries;
        bool unreadable;
        bool withinLimit;     // whether Feed and Finish take all of it
        const wchar_t* items; // the items' names, each followed by "|"
        std::string bytes;
    } cases[] = {
        {"MLSD: every line an item, the last one without LF", Format::Mlsd, eightBit, 3, false,
         true, L".|a|b|", "type=dir; .\r\ntype=file; a\ntype=file; b"},
        {"LIST: a first total line is no entry's", Format::List, eightBit, 2, false, true, L"a|",
         "total 8\r\n" + unix + "a\r\n"},
        {"LIST: a total line after the first is in neither format", Format::List, eightBit, 2, true,
         true, L"", unix + "a\r\ntotal 8\r\n"},
        {"LIST: after a line in neither format the rest are counted", Format::List, eightBit, 3,
         true, true, L"", unix + "a\r\nfirmy.txt\r\n" + unix + "b\r\n"},
        {"LIST: a line longer than the longest LIST line", Format::List, eightBit, 1, true, true,
         L"", unix + std::string(40, 'n') + "\r\n"},
        {"LIST: names in UTF-8", Format::List, FtpControlEncoding::Utf8, 1, false, true,
         L"za\u017C\u00F3\u0142\u0107|", unix + "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\n"},
        {"LIST: names in 8 bits, byte for byte", Format::List, eightBit, 1, false, true,
         L"caf\u00E9|", unix + "caf\xE9\n"},
        {"MLSD: the fourth entry is past the limit", Format::Mlsd, eightBit, 4, false, false,
         L"a|b|c|", "type=file; a\ntype=file; b\ntype=file; c\ntype=file; d\ntype=file; e\n"},
        {"LIST: past the limit also after a line in neither format", Format::List, eightBit, 4,
         true, false, L"", "x\ny\nz\nw\n"},
    };
    const FtpListingReader::Limits limits{1024, 3, unix.size() + 32};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte by byte and whole: the same result.
        for (const std::size_t piece : {std::size_t{1}, c.bytes.size()}) {
            SCOPED_TRACE(piece);
            FtpListingReader reader(c.format, c.encoding, FtpListDate{2024, 6}, limits);
            bool taken = true;
            for (std::size_t at = 0; at < c.bytes.size() && taken; at += piece)
                taken = reader.Feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
            if (taken) taken = reader.Finish();
            EXPECT_EQ(taken, c.withinLimit);
            EXPECT_EQ(reader.Entries(), c.entries);
            EXPECT_EQ(reader.Unreadable(), c.unreadable);
            if (!c.withinLimit) {
                // Past the limit the reader takes nothing more.
                EXPECT_FALSE(reader.Feed("type=file; f\n", 13));
                EXPECT_EQ(reader.Entries(), c.entries);
            }
            std::wstring items;
            for (const FtpListItem& item : reader.TakeItems())
                items += item.FileName + L"|";
            EXPECT_EQ(items, c.items);
        }
    }
}

} // namespace
