// The platform-free FTP pieces on their own: reply assembly, PASV address rule, SIZE
// reply, control encoding, MLSD lines.

#include <gtest/gtest.h>

#include <algorithm>

#include "ftp/FtpProtocol.h"

namespace {

struct ReplyCase {
    const char* name;
    std::vector<std::wstring> lines;
    int code;
    std::vector<std::wstring> text;
    std::size_t linesUsed; // lines fed before the reply was complete
};

TEST(FtpReplyAssembler, BuildsRepliesByTheMultiLineRule) {
    const ReplyCase cases[] = {
        {"single line", {L"220 Ready."}, 220, {L"Ready."}, 1},
        {"code alone", {L"226"}, 226, {L""}, 1},
        {"CR and blanks trimmed", {L"  230 Welcome.  \r"}, 230, {L"Welcome."}, 1},
        {"empty lines skipped", {L"", L"\r", L"200 OK"}, 200, {L"OK"}, 3},
        {"multi-line with foreign lines",
         {L"211-Features:", L" MLSD", L"  UTF8", L"211 End"},
         211,
         {L"Features:", L"MLSD", L"UTF8", L"End"},
         4},
        {"own code with dash goes on",
         {L"230-Hello", L"230-More", L"230 Done"},
         230,
         {L"Hello", L"More", L"Done"},
         3},
        {"other code inside",
         {L"220-Hi", L"150 not the end", L"220"},
         220,
         {L"Hi", L"150 not the end", L""},
         3},
        {"own code without separator is text",
         {L"211-a", L"2110 b", L"211 c"},
         211,
         {L"a", L"2110 b", L"c"},
         3},
    };
    for (const auto& c : cases) {
        FtpReplyAssembler a;
        std::size_t used = 0;
        FtpReplyAssembler::Result r = FtpReplyAssembler::Result::NeedMore;
        while (used < c.lines.size() && r != FtpReplyAssembler::Result::Complete)
            r = a.Add(c.lines[used++]);
        ASSERT_EQ(r, FtpReplyAssembler::Result::Complete) << c.name;
        EXPECT_EQ(used, c.linesUsed) << c.name;
        FtpReply reply = a.Take();
        EXPECT_EQ(reply.Code, c.code) << c.name;
        EXPECT_EQ(reply.Text, c.text) << c.name;
    }
}

TEST(FtpReplyAssembler, RefusesALineWithoutCodeAndFormatsText) {
    FtpReplyAssembler a;
    EXPECT_EQ(a.Add(L"hello"), FtpReplyAssembler::Result::Invalid);
    EXPECT_EQ(a.Add(L"530-Login"), FtpReplyAssembler::Result::NeedMore);
    EXPECT_EQ(a.Add(L"530 incorrect."), FtpReplyAssembler::Result::Complete);
    EXPECT_EQ(a.Take().FormattedText(), L"Login\r\nincorrect.\r\n");
    // A NUL in a first line or in a later one makes the reply invalid.
    EXPECT_EQ(a.Add(std::wstring(L"220 Ready\0 hidden", 17)), FtpReplyAssembler::Result::Invalid);
    a.Reset();
    EXPECT_EQ(a.Add(L"230-Welcome"), FtpReplyAssembler::Result::NeedMore);
    EXPECT_EQ(a.Add(std::wstring(L" note\0", 6)), FtpReplyAssembler::Result::Invalid);
}

// Only the port is read; the address is not, whatever it names (the data connection goes to
// the control connection's peer), but the six numbers must be well formed.
TEST(FtpPasv, ReadsThePortOfSixWellFormedNumbers) {
    struct Case {
        const wchar_t* line;
        int port; // -1: no port
    } cases[] = {
        {L"Entering Passive Mode (127,0,0,1,4,1).", 1025},
        {L"Entering Passive Mode 10,1,2,3,0,21", 21},
        {L"=(192,168,1,5,255,255", 65535},
        {L"ok (1,2,3,4,1,300)", 256 + 44},
        {L"ok ( 1, 2, 3, 4, 0, 80 )", 80},
        {L"ok (0,0,0,0,0,80)", 80},
        {L"ok (1,2,3,4,5)", -1},
        {L"ok (1,2,3,256,0,80)", -1},
        {L"ok (1,2,3,4,256,0)", -1},
        {L"ok (a,2,3,4,0,80)", -1},
        {L"", -1},
    };
    for (const auto& c : cases) {
        const auto port = ParsePasvPort(c.line);
        EXPECT_EQ(port ? *port : -1, c.port) << testing::PrintToString(std::wstring(c.line));
    }
}

TEST(FtpSizeReply, ReadsTheNumberAfterTheFirstBlank) {
    struct Case {
        int code;
        std::vector<std::wstring> text;
        std::int64_t size;
    } cases[] = {
        {213, {L"1234"}, 1234},
        {213, {L"0"}, 0},
        {213, {L"  77  "}, 77},
        {213, {L"file.txt 99"}, 99},
        {213, {L"8589934592"}, 8589934592LL},
        {213, {L"-5"}, -5},
        {213, {L"abc"}, -1},
        {213, {L"12a"}, -1},
        {213, {L""}, -1},
        {213, {L"99999999999999999999"}, -1},
        {550, {L"1234"}, -1},
    };
    for (const auto& c : cases) {
        FtpReply r{c.code, c.text};
        EXPECT_EQ(ParseSizeReply(r), c.size) << testing::PrintToString(c.text);
    }
}

TEST(FtpControlEncoding, EightBitKeepsLatin1AndMarksTheRest) {
    EXPECT_EQ(EncodeControl(L"RETR \u00F3.txt", FtpControlEncoding::EightBit), "RETR \xF3.txt");
    EXPECT_EQ(EncodeControl(L"\u0142\U0001F600", FtpControlEncoding::EightBit), "??");
    EXPECT_EQ(EncodeControl(L"\u00F3\u0142", FtpControlEncoding::Utf8), "\xC3\xB3\xC5\x82");
    EXPECT_EQ(DecodeControl("\xF3", FtpControlEncoding::EightBit), L"\u00F3");
    EXPECT_EQ(DecodeControl("\xC5\x82", FtpControlEncoding::Utf8), L"\u0142");
    // Bytes that are no UTF-8 read as the codec's substitute, the rest as it stands.
    EXPECT_EQ(DecodeControl("a\xC5", FtpControlEncoding::Utf8), L"a\uFFFD");
    EXPECT_EQ(DecodeControl("\xF0\x9F\x98\x80", FtpControlEncoding::Utf8), L"\U0001F600");
}

TEST(FtpArguments, LineBreaksAreFoundAndShown) {
    EXPECT_FALSE(HasLineBreak(L"//Upgrade/Tavrin/firmy.txt"));
    EXPECT_TRUE(HasLineBreak(L"a\rb"));
    EXPECT_TRUE(HasLineBreak(L"a\nb"));
    EXPECT_EQ(ShowLineBreaks(L"x\r\nDELE y"), L"x<CR><LF>DELE y");
}

// A remote path is cut at its last "/"; "//" is the server's root and stays in the folder.
TEST(FtpRemotePath, CutsAtTheLastSlashKeepingTheRoot) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"//Upgrade/Dunvel/Dunvel.cab", L"Dunvel.cab", L"//Upgrade/Dunvel/"},
        {L"//firmy.txt", L"firmy.txt", L"//"},
        {L"//Upgrade/Tavrin/", L"", L"//Upgrade/Tavrin/"},
        {L"Upgrade/x.cab", L"x.cab", L"Upgrade/"},
        {L"plik.cab", L"plik.cab", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RemoteFileName(c.path), c.name);
        EXPECT_EQ(RemoteFolderOf(c.path), c.folder);
    }
}

TEST(FtpCapabilities, MatchTheFirstWordWithoutCase) {
    std::vector<std::wstring> caps = {L"MLST type*;size*;", L" utf8", L"SITE PSWD;ZONE;CHMOD",
                                      L"CLNTX"};
    EXPECT_TRUE(FtpSupports(caps, L"MLST"));
    EXPECT_FALSE(FtpSupports(caps, L"MLSD"));
    EXPECT_TRUE(FtpSupports(caps, L"UTF8"));
    EXPECT_FALSE(FtpSupports(caps, L"CLNT"));
    EXPECT_TRUE(FtpSiteSupports(caps, L"zone"));
    EXPECT_FALSE(FtpSiteSupports(caps, L"EXEC"));
}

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

} // namespace
