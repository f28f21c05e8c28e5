// The platform-free FTP pieces on their own: reply assembly, PASV address rule, SIZE
// reply, control encoding, arguments, remote paths, capabilities.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/FtpProtocol.h"

namespace {

struct ReplyCase {
    const char* name;
    std::vector<std::wstring> lines;
    int code;
    std::vector<std::wstring> text;
    std::size_t linesUsed; // lines fed before the reply was complete
};

// Each case pins the multi-line rule: only a line starting with the reply's own code followed by a
// blank, or by nothing, ends it. "150 not the end" and "2110 b" stay text, leading blanks are
// trimmed from foreign lines, and a bare "226" gives one empty text line.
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
        // Lines are fed until Add reports Complete or input runs out. A reply closed too early
        // leaves used below linesUsed, and one never closed fails the ASSERT.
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
    // A line without a leading code is refused, yet the next Add starts a fresh reply without any
    // Reset.
    EXPECT_EQ(a.Add(L"hello"), FtpReplyAssembler::Result::Invalid);
    EXPECT_EQ(a.Add(L"530-Login"), FtpReplyAssembler::Result::NeedMore);
    EXPECT_EQ(a.Add(L"530 incorrect."), FtpReplyAssembler::Result::Complete);
    // Each text line ends with CRLF, so the two lines "Login" and "incorrect." give
    // "Login\r\nincorrect.\r\n".
    EXPECT_EQ(a.Take().FormattedText(), L"Login\r\nincorrect.\r\n");
    // A NUL in a first line or in a later one makes the reply invalid.
    EXPECT_EQ(a.Add(std::wstring(L"220 Ready\0 hidden", 17)), FtpReplyAssembler::Result::Invalid);
    // Reset clears what the Invalid line left before the next reply begins.
    a.Reset();
    EXPECT_EQ(a.Add(L"230-Welcome"), FtpReplyAssembler::Result::NeedMore);
    // Length 6 is " note" (5) plus the NUL.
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
        // The port is the fifth number times 256 plus the sixth, for example (4,1) gives 4*256+1 =
        // 1025 and (255,255) gives 65535. An empty result is shown as -1.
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
        // The reply is built directly from code and text, so ParseSizeReply is tested without the
        // assembler. The cases require code 213, reject trailing non-digits and values beyond
        // int64, and accept "-5".
        FtpReply r{c.code, c.text};
        EXPECT_EQ(ParseSizeReply(r), c.size) << testing::PrintToString(c.text);
    }
}

TEST(FtpControlEncoding, EightBitKeepsLatin1AndMarksTheRest) {
    // In EightBit each code point up to U+00FF becomes one byte. In the next line the emoji, a
    // surrogate pair in a Windows wchar_t string, still yields a single "?".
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
    // Each CR and each LF is replaced by its own marker, so an injected second command such as
    // "DELE y" becomes visible in a message.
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
    // SCOPED_TRACE names the path in any failure. A trailing slash gives an empty name and the
    // whole path as folder, and a path without "/" gives an empty folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RemoteFileName(c.path), c.name);
        EXPECT_EQ(RemoteFolderOf(c.path), c.folder);
    }
}

// Leading blanks are skipped, so " utf8" matches UTF8, and the whole first word must match, so
// "CLNTX" does not count as CLNT. FtpSiteSupports looks at the semicolon-separated list after
// SITE, where "zone" matches ZONE.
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

} // namespace
