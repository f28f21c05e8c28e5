// The client against scripted servers: each case changes one reply and checks the exact
// commands the server received and the failure text.

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "FtpTestClient.h"
#include "FtpTestServer.h"
#include "TestFolder.h"
#include "ftp/FtpClient.h"

namespace {

const std::vector<std::string> kLogin = {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "FEAT",
                                         "TYPE I",         "SYST",         "TYPE I"};

std::vector<std::string> Login(std::vector<std::string> then) {
    std::vector<std::string> all = kLogin;
    all.insert(all.end(), then.begin(), then.end());
    return all;
}

// An expected line ending in "*" matches any line that begins with the rest.
void ExpectTranscript(const std::vector<std::string>& got, const std::vector<std::string>& want,
                      const std::string& name) {
    bool same = got.size() == want.size();
    for (std::size_t i = 0; same && i < got.size(); ++i) {
        const std::string& w = want[i];
        same = !w.empty() && w.back() == '*' ? got[i].rfind(w.substr(0, w.size() - 1), 0) == 0
                                             : got[i] == w;
    }
    EXPECT_TRUE(same) << name << "\n  got:  " << testing::PrintToString(got)
                      << "\n  want: " << testing::PrintToString(want);
}

struct Case {
    std::string name;
    std::function<void(FtpScript&)> script;
    // What the test does once connected (Connect itself when connect is false).
    std::function<std::string(FtpClient&, TestFolder&)> act;
    std::vector<std::string> transcript;
    std::wstring failure; // "" when none is expected
    std::string result = "";
    bool connect = true;
};

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The local file of a transfer is released: it opens for writing without sharing.
bool Released(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// The listed items as "name size kind|" each (ASCII names).
std::string ListedItems(FtpClient& c) {
    c.List();
    std::string out;
    for (const FtpListItem& item : c.DirectoryListing())
        out += std::string(item.FileName.begin(), item.FileName.end()) + " " +
               std::to_string(item.Size) + " " +
               (item.ItemType == FtpItemType::Directory ? "dir" : "file") + "|";
    return out;
}

std::string SizeOf(FtpClient& c, const std::wstring& path) {
    return std::to_string(c.Size(path));
}

void RunCases(const std::vector<Case>& cases) {
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FtpScript script;
        script.Feat({"SIZE"});
        if (k.script) k.script(script);
        FtpTestServer server = FtpTestServer::Scripted(script);
        TestFolder local;
        FtpClient client;
        ConfigureClient(client, server);
        std::wstring failure;
        std::string result;
        try {
            if (k.connect) client.Connect();
            if (k.act) result = k.act(client, local);
        } catch (const Error& e) {
            failure = e.Message();
        }
        client.Disconnect();
        EXPECT_EQ(failure, k.failure) << k.name;
        EXPECT_EQ(result, k.result) << k.name;
        ExpectTranscript(server.Transcript(), k.transcript, k.name);
    }
}

TEST(FtpClientScripted, LoginAndConnectCases) {
    RunCases({
        {"greeting 1xx then 220",
         [](FtpScript& s) {
             s.Greeting({"120 Wait a moment.", "220 Ready."});
         },
         nullptr, Login({"QUIT"}), L""},
        {"greeting refused",
         [](FtpScript& s) { s.Greeting({"554 Go away."}); },
         nullptr,
         {},
         L"Go away.\r\n"},
        {"HOST answered 502 is no failure",
         [](FtpScript& s) { s.Reply("HOST", 502, "Not implemented."); }, nullptr, Login({"QUIT"}),
         L""},
        {"HOST closing the connection: one reconnect, login without HOST",
         [](FtpScript& s) { s.CloseOn("HOST"); },
         [](FtpClient& c, TestFolder&) { return c.UseHOST ? "UseHOST on" : "UseHOST off"; },
         {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "FEAT", "TYPE I", "SYST", "TYPE I",
          "QUIT"},
         L"",
         "UseHOST on"},
        {"HOST refused and the connection closed after the reply: one reconnect",
         [](FtpScript& s) { s.ReplyAndClose("HOST", 500, "No virtual hosts here."); },
         nullptr,
         {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "FEAT", "TYPE I", "SYST", "TYPE I",
          "QUIT"},
         L""},
        {"wrong password: USER, PASS, refusal, QUIT",
         [](FtpScript& s) { s.Reply("PASS", 530, "Login incorrect."); },
         [](FtpClient& c, TestFolder&) { return c.Connected() ? "connected" : "disconnected"; },
         {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "QUIT"},
         L"Login incorrect.\r\n"},
        {"account asked for and none set",
         [](FtpScript& s) { s.Reply("PASS", 332, "Need account for login."); },
         nullptr,
         {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "QUIT"},
         L"Need account for login.\r\n"},
        {"account asked for and given: ACCT, a 500 to it accepted",
         [](FtpScript& s) {
             // The server's own login never completes here, so TYPE is scripted too.
             s.Reply("PASS", 332, "Need account.").Reply("ACCT", 500, "ACCT not understood.");
             s.Reply("TYPE", 200, "Type set.");
         },
         [](FtpClient& c, TestFolder&) {
             c.Account = L"firma";
             c.Connect();
             return "";
         },
         {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "ACCT firma", "FEAT", "TYPE I", "SYST",
          "TYPE I", "QUIT"},
         L"",
         "",
         false},
        {"FEAT with UTF8 and CLNT: the full login sequence",
         [](FtpScript& s) {
             s.Feat({"UTF8", "CLNT", "SIZE"});
         },
         [](FtpClient& c, TestFolder&) { return c.UsesUtf8() ? "UTF-8" : "8-bit"; },
         {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "FEAT", "CLNT korekta 1.0",
          "OPTS UTF8 ON", "TYPE I", "SYST", "TYPE I", "QUIT"},
         L"",
         "UTF-8"},
        {"UTF8 refused, UTF-8 NLST tried",
         [](FtpScript& s) {
             s.Feat({"UTF8"}).Reply("OPTS", 501, "No.").Arg("UTF8 ON").Reply("OPTS", 200, "OK.");
         },
         [](FtpClient& c, TestFolder&) { return c.UsesUtf8() ? "UTF-8" : "8-bit"; },
         {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "FEAT", "OPTS UTF8 ON", "OPTS UTF-8 NLST",
          "TYPE I", "SYST", "TYPE I", "QUIT"},
         L"",
         "UTF-8"},
        {"SYST answered 500 gives Unknown", [](FtpScript& s) { s.Reply("SYST", 500, "What?"); },
         [](FtpClient& c, TestFolder&) {
             std::wstring d = c.SystemDesc();
             return std::string(d.begin(), d.end());
         },
         Login({"QUIT"}), L"", "Unknown"},
        {"SITE ZONE for a SITE capability naming it",
         [](FtpScript& s) { s.Feat({"SITE ZONE;CHMOD"}); },
         nullptr,
         {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "FEAT", "TYPE I", "SYST", "SITE ZONE",
          "TYPE I", "QUIT"},
         L""},
        {"421 at a command that does not expect it: closed without QUIT",
         [](FtpScript& s) { s.Reply("CWD", 421, "Service closing."); },
         [](FtpClient& c, TestFolder&) {
             try {
                 c.ChangeDir(L"x");
             } catch (const EFtpReplyError&) {
                 if (!c.Connected()) throw;
             }
             return "";
         },
         Login({"CWD x"}), L"Service closing.\r\n"},
    });
}

TEST(FtpClientScripted, CommandCases) {
    RunCases({
        {"SIZE refused", [](FtpScript& s) { s.Reply("SIZE", 550, "No such file."); },
         [](FtpClient& c, TestFolder&) { return SizeOf(c, L"a.txt"); },
         Login({"SIZE a.txt", "QUIT"}), L"", "-1"},
        {"SIZE not a number", [](FtpScript& s) { s.Reply("SIZE", 213, "lots"); },
         [](FtpClient& c, TestFolder&) { return SizeOf(c, L"a.txt"); },
         Login({"SIZE a.txt", "QUIT"}), L"", "-1"},
        {"SIZE 1234", [](FtpScript& s) { s.Reply("SIZE", 213, "1234"); },
         [](FtpClient& c, TestFolder&) { return SizeOf(c, L"a.txt"); },
         Login({"SIZE a.txt", "QUIT"}), L"", "1234"},
        {"SIZE 0", [](FtpScript& s) { s.Reply("SIZE", 213, "0"); },
         [](FtpClient& c, TestFolder&) { return SizeOf(c, L"a.txt"); },
         Login({"SIZE a.txt", "QUIT"}), L"", "0"},
        {"SIZE in ASCII mode sends TYPE I around it",
         [](FtpScript& s) { s.Reply("SIZE", 213, "7"); },
         [](FtpClient& c, TestFolder&) {
             c.TransferType = ftASCII;
             return SizeOf(c, L"a.txt");
         },
         Login({"TYPE I", "SIZE a.txt", "TYPE A", "QUIT"}), L"", "7"},
        {"CWD refused carries the server's text",
         [](FtpScript& s) { s.Reply("CWD", 550, "No such directory."); },
         [](FtpClient& c, TestFolder&) {
             c.ChangeDir(L"//Upgrade/Brak/");
             return "";
         },
         Login({"CWD //Upgrade/Brak/", "QUIT"}), L"No such directory.\r\n"},
        {"\u00F3 as byte F3 and \u0142 as ? without UTF8", nullptr,
         [](FtpClient& c, TestFolder&) {
             c.Size(L"\u00F3.txt");
             c.Size(L"\u0142.txt");
             return "";
         },
         Login({"SIZE \xF3.txt", "SIZE ?.txt", "QUIT"}), L""},
        {"both in UTF-8 after OPTS UTF8 ON",
         [](FtpScript& s) { s.Feat({"UTF8"}); },
         [](FtpClient& c, TestFolder&) {
             c.Size(L"\u00F3.txt");
             c.Size(L"\u0142.txt");
             return "";
         },
         {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "FEAT", "OPTS UTF8 ON", "TYPE I", "SYST",
          "TYPE I", "SIZE \xC3\xB3.txt", "SIZE \xC5\x82.txt", "QUIT"},
         L""},
        {"an argument with CR LF is refused before anything is sent", nullptr,
         [](FtpClient& c, TestFolder&) {
             c.ChangeDir(L"x\r\nDELE firmy.txt");
             return "";
         },
         Login({"QUIT"}),
         L"The argument of CWD \"x<CR><LF>DELE firmy.txt\" contains a line break (CR or LF); "
         L"the command was not sent."},
        {"a password with LF is refused and not shown",
         nullptr,
         [](FtpClient& c, TestFolder&) {
             c.Password = L"a\nb";
             c.Connect();
             return "";
         },
         {},
         L"The argument of PASS (the password) contains a line break (CR or LF); the command "
         L"was not sent.",
         "",
         false},
        {"a reply that does not come within ReadTimeout", [](FtpScript& s) { s.Stall("MKD"); },
         [](FtpClient& c, TestFolder&) {
             c.ReadTimeout = 300;
             try {
                 c.MakeDir(L"nowy");
             } catch (const EFtpTimeout&) {
                 if (!c.Connected()) throw;
             }
             return "";
         },
         Login({"MKD nowy"}), L"Read timed out."},
    });
}

TEST(FtpClientScripted, TransferCases) {
    RunCases({
        {"RETR answered 450: no failure, an empty file",
         [](FtpScript& s) { s.Reply("RETR", 450, "File unavailable."); },
         [](FtpClient& c, TestFolder& t) {
             c.Get(L"a.txt", t / L"a.txt");
             return std::to_string(ReadFileBytes(t / L"a.txt").size());
         },
         Login({"PASV", "RETR a.txt", "QUIT"}), L"", "0"},
        {"Get onto an existing file: nothing sent", nullptr,
         [](FtpClient& c, TestFolder& t) {
             t.Write(L"a.txt", "keep");
             try {
                 c.Get(L"a.txt", t / L"a.txt");
             } catch (const Error&) {
                 if (ReadFileBytes(t / L"a.txt") != "keep") return "changed";
                 throw;
             }
             return "";
         },
         Login({"QUIT"}), L"Destination file already exists."},
        {"RETR refused: the server's text", [](FtpScript& s) { s.Reply("RETR", 550, "No file."); },
         [](FtpClient& c, TestFolder& t) {
             c.Get(L"a.txt", t / L"a.txt");
             return "";
         },
         Login({"PASV", "RETR a.txt", "QUIT"}), L"No file.\r\n"},
        {"PRET before PASV when offered",
         [](FtpScript& s) { s.Feat({"PRET"}).Reply("RETR", 450, "Busy."); },
         [](FtpClient& c, TestFolder& t) {
             c.Get(L"a.txt", t / L"a.txt");
             return "";
         },
         Login({"PRET RETR a.txt", "PASV", "RETR a.txt", "QUIT"}), L""},
        {"passive data connection refused: no RETR, control left closed",
         [](FtpScript& s) {
             // Port 1 on loopback: nothing listens there.
             s.Reply("PASV", 227, "Entering Passive Mode (127,0,0,1,0,1).");
         },
         [](FtpClient& c, TestFolder& t) {
             try {
                 c.Get(L"a.txt", t / L"a.txt");
             } catch (const ESocketError&) {
                 if (!Released(t / L"a.txt")) return "local file held";
                 if (!c.Connected()) throw;
             }
             return "";
         },
         Login({"PASV"}), L"Socket Error # 10061\r\nConnection refused."},
        {"Get into a local folder that does not exist: nothing sent", nullptr,
         [](FtpClient& c, TestFolder& t) {
             try {
                 c.Get(L"a.txt", t / L"no\\such\\a.txt");
             } catch (const EInOutError&) {
                 throw Error(L"EInOutError");
             }
             return "";
         },
         Login({"QUIT"}), L"EInOutError"},
        {"MLSD listing with . and ..",
         [](FtpScript& s) {
             s.Feat({"MLSD"}).Data("MLSD", "type=cdir; .\r\ntype=pdir; ..\r\n"
                                           "type=file;size=3; firmy.txt\r\n");
         },
         [](FtpClient& c, TestFolder&) {
             c.List();
             std::string names;
             for (const auto& item : c.DirectoryListing())
                 names += std::string(item.FileName.begin(), item.FileName.end()) + "|";
             return names;
         },
         Login({"PASV", "MLSD", "QUIT"}), L"", ".|..|firmy.txt|"},
        {"LIST on an empty folder: no items", nullptr,
         [](FtpClient& c, TestFolder&) {
             c.List();
             return std::to_string(c.DirectoryListing().size());
         },
         Login({"TYPE A", "PASV", "LIST", "TYPE I", "QUIT"}), L"", "0"},
        {"LIST in the Unix format: names, sizes, folders",
         [](FtpScript& s) {
             s.Data("LIST", "total 8\r\n"
                            "-rw-r--r--   1 owner group  3 Jan 01 12:00 firmy.txt\r\n"
                            "drwxr-xr-x   2 owner group 4096 Mar  5  2021 Dunvel\r\n");
         },
         [](FtpClient& c, TestFolder&) { return ListedItems(c); },
         Login({"TYPE A", "PASV", "LIST", "TYPE I", "QUIT"}), L"",
         "firmy.txt 3 file|Dunvel 4096 dir|"},
        {"LIST in the DOS format",
         [](FtpScript& s) {
             s.Data("LIST", "01-15-24  03:45PM       <DIR>          Dunvel\r\n"
                            "01-15-24  09:05AM                 1234 firmy.txt\r\n");
         },
         [](FtpClient& c, TestFolder&) { return ListedItems(c); },
         Login({"TYPE A", "PASV", "LIST", "TYPE I", "QUIT"}), L"",
         "Dunvel -1 dir|firmy.txt 1234 file|"},
        {"LIST line in neither format: no parser",
         [](FtpScript& s) {
             s.Data("LIST", "-rw-r--r--   1 owner group  3 Jan 01 12:00 firmy.txt\r\n"
                            "firmy.txt\r\n");
         },
         [](FtpClient& c, TestFolder&) { return ListedItems(c); },
         Login({"TYPE A", "PASV", "LIST", "TYPE I", "QUIT"}),
         L"No FTP list parsers have been registered."},
        {"LIST name with a NUL: the listing fails",
         [](FtpScript& s) {
             s.Data("LIST", std::string("-rw-r--r-- 1 o g 3 Jan 01 12:00 a") + '\0' + "b\r\n");
         },
         [](FtpClient& c, TestFolder&) { return ListedItems(c); },
         Login({"TYPE A", "PASV", "LIST", "TYPE I", "QUIT"}),
         L"Invalid folder listing from the FTP server: the name \"a<NUL>b\" contains CR, LF or "
         L"NUL."},
        {"MLSD name with a CR: the listing fails",
         [](FtpScript& s) { s.Feat({"MLSD"}).Data("MLSD", "type=file; a\rDELE b\r\n"); },
         [](FtpClient& c, TestFolder&) { return ListedItems(c); }, Login({"PASV", "MLSD", "QUIT"}),
         L"Invalid folder listing from the FTP server: the name \"a<CR>DELE b\" contains CR, LF "
         L"or NUL."},
        {"LIST refused: TYPE I still follows it",
         [](FtpScript& s) { s.Reply("LIST", 550, "No listing here."); },
         [](FtpClient& c, TestFolder&) {
             c.List();
             return "";
         },
         Login({"TYPE A", "PASV", "LIST", "TYPE I", "QUIT"}), L"No listing here.\r\n"},
        {"no data within TransferTimeout: control left closed",
         [](FtpScript& s) { s.Reply("RETR", 150, "Opening, sending nothing."); },
         [](FtpClient& c, TestFolder& t) {
             c.TransferTimeout = 300;
             try {
                 c.Get(L"a.txt", t / L"a.txt");
             } catch (const EFtpTimeout&) {
                 if (!Released(t / L"a.txt")) return "local file held";
                 if (!c.Connected()) throw;
             }
             return "";
         },
         Login({"PASV", "RETR a.txt"}), L"Read timed out."},
        {"STOR refused", [](FtpScript& s) { s.Reply("STOR", 553, "Not allowed."); },
         [](FtpClient& c, TestFolder& t) {
             c.Put(t.Write(L"up.bin", "abc"), L"//up.bin");
             return "";
         },
         Login({"PASV", "STOR //up.bin", "QUIT"}), L"Not allowed.\r\n"},
        {"Put with an empty remote path takes the local name", nullptr,
         [](FtpClient& c, TestFolder& t) {
             c.Put(t.Write(L"up.bin", "abc"), L"");
             return "";
         },
         Login({"PASV", "STOR up.bin", "QUIT"}), L""},
        {"Put with an empty remote path and no local file name", nullptr,
         [](FtpClient& c, TestFolder& t) {
             c.Put(t.Path(), L"");
             return "";
         },
         Login({"QUIT"}), L"The destination filename can not be empty"},
        {"Put of a missing local file", nullptr,
         [](FtpClient& c, TestFolder& t) {
             try {
                 c.Put(t / L"missing.bin", L"m.bin");
             } catch (const EInOutError&) {
                 throw Error(L"EInOutError");
             }
             return "";
         },
         Login({"QUIT"}), L"EInOutError"},
    });
}

// The second try without HOST is the client's own: the public UseHOST stays on, also when
// that try fails.
TEST(FtpClientScripted, TheRetryWithoutHostLeavesTheSettingAlone) {
    FtpScript script;
    script.Feat({"SIZE"}).CloseOn("HOST").Reply("PASS", 530, "Login incorrect.");
    FtpTestServer server = FtpTestServer::Scripted(script);
    FtpClient c;
    ConfigureClient(c, server);
    std::wstring failure;
    try {
        c.Connect();
    } catch (const EFtpReplyError& e) {
        failure = e.Message();
    }
    EXPECT_EQ(failure, L"Login incorrect.\r\n");
    EXPECT_TRUE(c.UseHOST);
    EXPECT_FALSE(c.Connected());
    ExpectTranscript(server.Transcript(), {"HOST 127.0.0.1", "USER korekta", "PASS tajne", "QUIT"},
                     "retry refused");
}

// A PASV reply naming another address (127.0.0.2, where nothing listens): the data
// connections go to the control connection's address all the same, and the transfers work.
TEST(FtpClientScripted, PassiveDataGoesToTheControlAddressWhateverPasvNames) {
    FtpScript script;
    script.Feat({"SIZE"}).PasvNames("127.0.0.2");
    FtpTestServer server = FtpTestServer::Scripted(script);
    TestFolder t;
    std::string bytes = PatternBytes(70000);
    t.Write(L"in.bin", bytes);
    FtpClient c;
    ConfigureClient(c, server);
    c.Connect();
    c.Put(t / L"in.bin", L"copy.bin");
    c.Get(L"copy.bin", t / L"out.bin");
    c.Disconnect();
    EXPECT_EQ(ReadFileBytes(server.Root() + L"copy.bin"), bytes);
    EXPECT_EQ(ReadFileBytes(t / L"out.bin"), bytes);
    ExpectTranscript(server.Transcript(),
                     Login({"PASV", "STOR copy.bin", "PASV", "RETR copy.bin", "QUIT"}), "pasv");
}

// A data connection cut after N bytes: the server's 426 is the failure, the part received
// stays in the released file, and the control connection, still in step, ends with QUIT.
TEST(FtpClientScripted, CutDataConnectionKeepsThePartReceived) {
    FtpScript script;
    script.Feat({"SIZE"}).CutData("RETR", 1000);
    FtpTestServer server = FtpTestServer::Scripted(script);
    WriteBytes(server.Root() + L"big.bin", PatternBytes(50000));
    TestFolder t;
    FtpClient c;
    ConfigureClient(c, server);
    c.Connect();
    std::wstring failure;
    try {
        c.Get(L"big.bin", t / L"big.bin");
    } catch (const Error& e) {
        failure = e.Message();
    }
    EXPECT_EQ(failure, L"Connection closed; transfer aborted.\r\n");
    EXPECT_TRUE(Released(t / L"big.bin"));
    EXPECT_EQ(ReadFileBytes(t / L"big.bin"), PatternBytes(50000).substr(0, 1000));
    EXPECT_TRUE(c.Connected());
    c.Disconnect();
    ExpectTranscript(server.Transcript(), Login({"PASV", "RETR big.bin", "QUIT"}), "cut");
}

// A store whose data connection the server resets part-way fails; it is never reported as
// done, and the client does not read on in a reply stream that is out of step.
TEST(FtpClientScripted, CutStoreFails) {
    FtpScript script;
    script.Feat({"SIZE"}).CutData("STOR", 100000);
    FtpTestServer server = FtpTestServer::Scripted(script);
    TestFolder t;
    t.Write(L"big.bin", PatternBytes(32u << 20));
    FtpClient c;
    ConfigureClient(c, server);
    c.Connect();
    std::wstring failure;
    try {
        c.Put(t / L"big.bin", L"big.bin");
    } catch (const Error& e) {
        failure = e.Message();
    }
    // The reset reaches the client's send, or the platform takes every byte and the server's
    // 426 is the final reply: either way a failure with its cause.
    const std::wstring causes[] = {L"Socket Error # 10053\r\nSoftware caused connection abort.",
                                   L"Socket Error # 10054\r\nConnection reset by peer.",
                                   L"Connection closed; transfer aborted.\r\n"};
    EXPECT_NE(std::find(std::begin(causes), std::end(causes), failure), std::end(causes))
        << testing::PrintToString(failure);
    c.Disconnect();
    auto got = server.Transcript();
    ASSERT_GE(got.size(), 9u);
    EXPECT_EQ(got[8], "STOR big.bin");
}

// Active mode: PORT with the local address, the server connects back; a server that never
// connects ends in "Accept timed out." and a closed control connection.
TEST(FtpClientScripted, ActiveModeTransfersAndTimesOutOnAccept) {
    FtpScript script;
    script.Feat({"SIZE"}).Reply("PORT", 200, "PORT noted, never used.").Times(1);
    script.Reply("RETR", 150, "Opening, but never connecting.").Times(1);
    FtpTestServer server = FtpTestServer::Scripted(script);
    WriteBytes(server.Root() + L"a.bin", PatternBytes(40000));
    TestFolder t;
    FtpClient c;
    ConfigureClient(c, server);
    c.Passive = false;
    c.ListenTimeout = 500;
    c.Connect();
    std::wstring failure;
    try {
        c.Get(L"never.bin", t / L"never.bin");
    } catch (const EFtpTimeout& e) {
        failure = e.Message();
    }
    EXPECT_EQ(failure, L"Accept timed out.");
    EXPECT_FALSE(c.Connected());
    c.Connect();
    c.Get(L"a.bin", t / L"a.bin");
    EXPECT_EQ(ReadFileBytes(t / L"a.bin"), PatternBytes(40000));
    c.Disconnect();
    std::vector<std::string> want = Login({"PORT 127,0,0,1,*", "RETR never.bin"});
    for (const auto& line : Login({"PORT 127,0,0,1,*", "RETR a.bin", "QUIT"}))
        want.push_back(line);
    ExpectTranscript(server.Transcript(), want, "active");
}

// Disconnect waits for the QUIT reply 100 ms in all, whatever the server sends meanwhile:
// a reply trickled for ten seconds, lines without end, or nothing.
TEST(FtpClientScripted, DisconnectWaitsForTheQuitReplyAtMost100Ms) {
    std::vector<std::string> goodbye{"221-Goodbye."};
    for (int i = 0; i < 4; ++i)
        goodbye.push_back(" The server takes its time to say so.");
    goodbye.push_back("221 Bye.");
    struct QuitCase {
        const char* name;
        FtpScript script;
        int least; // ms: the client waited for the reply (its limit less the clock's step)
    };
    const QuitCase cases[] = {
        {"trickled one byte every 50 ms", FtpScript().Trickle("QUIT", goodbye, 50), 50},
        {"a line every 20 ms without end",
         FtpScript().Endless("QUIT", {"221-Goodbye."}, " and one more thing", 20), 50},
        {"lines without end as fast as they go",
         FtpScript().Endless("QUIT", {"221-Goodbye."}, " and one more thing", 0), 0},
        {"never answered", FtpScript().Stall("QUIT"), 50},
    };
    for (const QuitCase& k : cases) {
        SCOPED_TRACE(k.name);
        FtpTestServer server = FtpTestServer::Scripted(k.script);
        FtpClient c;
        ConfigureClient(c, server);
        c.Connect();
        const auto start = std::chrono::steady_clock::now();
        c.Disconnect();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        EXPECT_GE(took, k.least);
        EXPECT_LT(took, 1000);
        EXPECT_FALSE(c.Connected());
        EXPECT_EQ(server.Transcript().back(), "QUIT");
        EXPECT_EQ(server.OpenSessions(), 0);
    }
}

TEST(FtpClient, ConnectionRefusedNamesTheSocketError) {
    std::uint16_t port;
    {
        FtpTestServer gone = FtpTestServer::Real();
        port = gone.Port();
    }
    FtpClient c;
    c.Host = L"127.0.0.1";
    c.Port = port;
    std::wstring failure;
    try {
        c.Connect();
    } catch (const ESocketError& e) {
        failure = e.Message();
        EXPECT_EQ(e.ErrorCode(), 10061);
    }
    EXPECT_EQ(failure, L"Socket Error # 10061\r\nConnection refused.");
    EXPECT_FALSE(c.Connected());
}

TEST(FtpClient, RefusesWithoutHostAndWhenConnected) {
    FtpClient c;
    std::wstring failure;
    try {
        c.Connect();
    } catch (const Error& e) {
        failure = e.Message();
    }
    EXPECT_EQ(failure, L"A Host is required");

    FtpTestServer server = FtpTestServer::Scripted(FtpScript().Feat({}));
    ConfigureClient(c, server);
    c.Connect();
    try {
        c.Connect();
    } catch (const Error& e) {
        failure = e.Message();
    }
    EXPECT_EQ(failure, L"Already connected.");
    EXPECT_TRUE(c.Connected());
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
    c.Disconnect(); // closed already: nothing happens
}

} // namespace

namespace {

// A loopback listener whose accept queue is full: further connection attempts get no
// answer, as from a host that drops them.
TEST(FtpClient, ConnectTimeoutBoundsAConnectThatGetsNoAnswer) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    int len = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len);
    std::vector<SOCKET> fillers;
    for (int i = 0; i < 4; ++i) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nb = 1;
        ioctlsocket(s, FIONBIO, &nb);
        connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
        fillers.push_back(s);
    }
    Sleep(200);

    FtpClient c;
    c.Host = L"127.0.0.1";
    c.Port = ntohs(at.sin_port);
    c.ConnectTimeout = 500;
    c.ReadTimeout = 500;
    DWORD start = GetTickCount();
    std::wstring failure;
    try {
        c.Connect();
    } catch (const Error& e) {
        failure = e.Message();
    }
    DWORD took = GetTickCount() - start;
    for (SOCKET s : fillers)
        closesocket(s);
    closesocket(listener);
    // Either the connect itself timed out, or the queue let it through and the greeting did
    // not come: both within the limits, never a hang.
    EXPECT_TRUE(failure == L"Socket Error # 10060\r\nConnection timed out." ||
                failure == L"Read timed out.")
        << testing::PrintToString(failure);
    EXPECT_LT(took, 5000u);
    EXPECT_FALSE(c.Connected());
}

} // namespace
