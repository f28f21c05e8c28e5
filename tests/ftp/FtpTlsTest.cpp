// FTP over TLS against servers with a certificate made when they start: the session's
// commands (AUTH TLS, PBSZ 0 and PROT P before USER), every kind of transfer protected in
// both modes, and each refusal with its text and the proof that no user name or password
// went out.

#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "FtpTestClient.h"
#include "FtpTestServer.h"
#include "TestFolder.h"
#include "ftp/FtpClient.h"

namespace {

std::string Upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

bool Sent(const std::vector<std::string>& transcript, const std::string& verb) {
    for (const auto& line : transcript)
        if (Upper(line.substr(0, line.find(' '))) == verb) return true;
    return false;
}

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// What differs between the TLS servers: how they start, whether they can run here and how
// their transcript shows the password.
struct TlsServer {
    const char* name;
    FtpTestServer (*start)();
    std::string (*unavailable)();
    const char* passLine;
};

const TlsServer kTlsServers[] = {
    {"pyftpdlib", [] { return FtpTestServer::RealTls(); }, [] { return std::string(); },
     "PASS tajne"},
    // No MLSD: its listings are real "ls -l" LIST lines.
    {"vsftpd", [] { return FtpTestServer::Vsftpd(); }, FtpTestServer::VsftpdUnavailable,
     "PASS (hidden)"},
    {"proftpd", [] { return FtpTestServer::ProftpdTls(); },
     [] { return FtpTestServer::ProftpdUnavailable(true); }, "PASS (hidden)"},
};

// The listing without the entries a server may send for the folder itself and its parent.
std::vector<FtpListItem> Entries(const std::vector<FtpListItem>& listing) {
    std::vector<FtpListItem> entries;
    for (const FtpListItem& item : listing)
        if (item.FileName != L"." && item.FileName != L"..") entries.push_back(item);
    return entries;
}

void PrintTo(const TlsServer& s, std::ostream* os) {
    *os << s.name;
}

class FtpTlsModes : public testing::TestWithParam<std::tuple<TlsServer, bool>> {};

TEST_P(FtpTlsModes, FetchesStoresListsAndMakesFoldersProtected) {
    const auto& [kind, passive] = GetParam();
    if (std::string why = kind.unavailable(); !why.empty()) GTEST_SKIP() << why;
    FtpTestServer server = kind.start();
    ASSERT_EQ(server.Pin().size(), 64u);
    TestFolder local;
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919) >> 3);
    FtpClient client;
    // The pin in upper case: either case is the same key.
    std::string pin = server.Pin();
    for (char& ch : pin)
        if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
    ConfigureClient(client, server, passive, pin);
    client.Connect();
    client.MakeDir(L"Dunvel");
    client.Put(local.Write(L"up.bin", content), L"Dunvel/up.bin");
    client.List();
    const std::vector<FtpListItem> top = Entries(client.DirectoryListing());
    client.ChangeDir(L"Dunvel");
    client.Get(L"up.bin", local / L"down.bin", false, false,
               static_cast<std::int64_t>(content.size()));
    client.List();
    const std::vector<FtpListItem> inside = Entries(client.DirectoryListing());
    client.Disconnect();

    EXPECT_EQ(ReadFileBytes(local / L"down.bin"), content);
    EXPECT_EQ(ReadFileBytes(server.Root() + L"Dunvel\\up.bin"), content);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].FileName, L"Dunvel");
    EXPECT_EQ(top[0].ItemType, FtpItemType::Directory);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].FileName, L"up.bin");
    EXPECT_EQ(inside[0].ItemType, FtpItemType::File);
    EXPECT_EQ(inside[0].Size, static_cast<std::int64_t>(content.size()));
    const std::vector<std::string> t = server.Transcript();
    const std::vector<std::string> start(t.begin(), t.begin() + std::min<std::size_t>(t.size(), 6));
    EXPECT_EQ(start, (std::vector<std::string>{"HOST 127.0.0.1", "AUTH TLS", "PBSZ 0", "PROT P",
                                               "USER korekta", kind.passLine}));
    EXPECT_EQ(t.back(), "QUIT");
}

INSTANTIATE_TEST_SUITE_P(ServersAndModes, FtpTlsModes,
                         testing::Combine(testing::ValuesIn(kTlsServers), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TlsServer, bool>>& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_passive" : "_active");
                         });

TEST(FtpTlsRefusals, EachClosesWithItsTextAndNoLoginInTheClear) {
    const std::wstring notSent =
        L" Połączenie zostało zamknięte przed wysłaniem nazwy użytkownika i hasła.";
    struct Row {
        const char* name;
        bool tls;                   // the server speaks TLS
        void (*script)(FtpScript&); // nullptr: the real server
        std::string pin;            // "server": the server's own
        std::vector<std::string> transcript;
        std::wstring text; // the exact text, or its start when prefixOnly
        bool prefixOnly = false;
        bool fetch = false; // the failure comes with a fetch after the login
    };
    const std::string zeros(64, '0');
    const std::vector<Row> rows = {
        {"the wrong pin",
         true,
         nullptr,
         zeros,
         {"HOST 127.0.0.1", "AUTH TLS"},
         L"Certyfikat serwera FTP 127.0.0.1 nie zawiera przypiętego klucza (SHA-256 klucza "
         L"serwera to <pin>)." +
             notSent},
        {"an untrusted certificate without a pin",
         true,
         nullptr,
         "",
         {"HOST 127.0.0.1", "AUTH TLS"},
         L"Certyfikat serwera FTP 127.0.0.1 nie jest zaufany dla tej nazwy: ",
         true},
        {"AUTH TLS answered 500",
         false,
         [](FtpScript& s) { s.Reply("AUTH", 500, "Unknown command."); },
         "",
         {"HOST 127.0.0.1", "AUTH TLS", "QUIT"},
         L"Serwer FTP 127.0.0.1 nie oferuje szyfrowania TLS (na AUTH TLS odpowiedział: 500 "
         L"Unknown command)." +
             notSent},
        {"the connection dropped during the handshake",
         false,
         [](FtpScript& s) { s.ReplyAndClose("AUTH", 234, "AUTH TLS successful."); },
         "",
         {"HOST 127.0.0.1", "AUTH TLS"},
         L"Nie udało się nawiązać połączenia TLS z serwerem FTP 127.0.0.1: serwer zamknął "
         L"połączenie w trakcie wymiany TLS." +
             notSent},
        {"PROT P refused",
         true,
         [](FtpScript& s) { s.Reply("PROT", 534, "No protection."); },
         "server",
         {"HOST 127.0.0.1", "AUTH TLS", "PBSZ 0", "PROT P", "QUIT"},
         L"Serwer FTP 127.0.0.1 nie zgodził się szyfrować połączeń danych (na PROT P "
         L"odpowiedział: 534 No protection)." +
             notSent},
        // The login went out protected; the data connection that follows is in the clear.
        {"a data connection in the clear after PROT P",
         true,
         [](FtpScript& s) { s.Reply("PROT", 200, "Protection set to Private."); },
         "server",
         {"HOST 127.0.0.1", "AUTH TLS", "PBSZ 0", "PROT P", "USER korekta", "PASS tajne", "FEAT",
          "TYPE I", "SYST", "TYPE I", "PASV", "RETR a.txt"},
         L"Nie udało się zabezpieczyć połączenia danych z serwerem FTP 127.0.0.1: ",
         true,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FtpScript script;
        script.Feat({"SIZE"});
        if (r.script) r.script(script);
        FtpTestServer server = !r.script ? FtpTestServer::RealTls()
                               : r.tls   ? FtpTestServer::ScriptedTls(script)
                                         : FtpTestServer::Scripted(script);
        if (r.fetch) {
            FILE* f = _wfopen((server.Root() + L"a.txt").c_str(), L"wb");
            ASSERT_NE(f, nullptr);
            fputs("plain text, not a TLS record", f);
            fclose(f);
        }
        TestFolder local;
        FtpClient client;
        ConfigureClient(client, server, true, r.pin == "server" ? server.Pin() : r.pin);
        std::wstring failure;
        bool tlsError = false;
        try {
            client.Connect();
            if (r.fetch) client.Get(L"a.txt", local / L"a.txt");
        } catch (const EFtpTlsError& e) {
            tlsError = true;
            failure = e.Message();
        } catch (const Error& e) {
            failure = e.Message();
        }
        EXPECT_TRUE(tlsError) << testing::PrintToString(failure);
        EXPECT_FALSE(client.Connected());
        std::wstring want = r.text;
        if (const auto at = want.find(L"<pin>"); at != std::wstring::npos)
            want.replace(at, 5, Wide(server.Pin()));
        if (r.prefixOnly)
            EXPECT_EQ(failure.substr(0, want.size()), want);
        else
            EXPECT_EQ(failure, want);
        const std::vector<std::string> t = server.Transcript();
        EXPECT_EQ(t, r.transcript);
        EXPECT_EQ(server.OpenSessions(), 0);
        if (!r.fetch) {
            EXPECT_FALSE(Sent(t, "USER"));
            EXPECT_FALSE(Sent(t, "PASS"));
        }
    }
}

TEST(FtpTlsRefusals, AnUntrustedCertificateNamesTheSystemsReason) {
    FtpTestServer server = FtpTestServer::RealTls();
    FtpClient client;
    ConfigureClient(client, server, true, "");
    try {
        client.Connect();
        FAIL() << "connected to a server whose certificate no one vouches for";
    } catch (const EFtpTlsError& e) {
        // A self-signed certificate: the chain ends at a root the system does not trust.
        EXPECT_NE(e.Message().find(L"0x800B0109"), std::wstring::npos) << e.what();
    }
}

// Under wine every data connection makes a full handshake (its Schannel resumes no session),
// which a server that demands the control connection's session refuses: the transfer fails
// with the data connection's own text. Where sessions resume, the same fetch succeeds.
TEST(FtpTlsRefusals, ADataConnectionThatMustResumeTheSession) {
    if (std::string why = FtpTestServer::VsftpdUnavailable(); !why.empty()) GTEST_SKIP() << why;
    FtpTestServer server = FtpTestServer::Vsftpd(true);
    FILE* f = _wfopen((server.Root() + L"a.txt").c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fputs("firmy", f);
    fclose(f);
    TestFolder local;
    FtpClient client;
    ConfigureClient(client, server, true, server.Pin());
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    client.Connect();
    try {
        client.Get(L"a.txt", local / L"a.txt");
        EXPECT_FALSE(wine) << "wine's Schannel resumed the session";
        EXPECT_EQ(ReadFileBytes(local / L"a.txt"), "firmy");
    } catch (const EFtpTlsError& e) {
        EXPECT_TRUE(wine) << e.what();
        EXPECT_EQ(e.Message(), L"Nie udało się zabezpieczyć połączenia danych z serwerem FTP "
                               L"127.0.0.1: serwer je odrzucił (odpowiedział: 522 SSL connection "
                               L"failed: session reuse required). Połączenie zostało zamknięte.");
        EXPECT_FALSE(client.Connected());
    }
}

TEST(FtpTlsRefusals, APinThatIsNoPinIsRefusedBeforeConnecting) {
    for (const char* pin :
         {"abc", "zz00000000000000000000000000000000000000000000000000000000000000"}) {
        FtpClient client;
        client.Host = L"127.0.0.1";
        client.Port = 1; // nothing listens: a connect would fail with another text
        client.UseTLS = FtpTls::Required;
        client.TlsPin = pin;
        try {
            client.Connect();
            ADD_FAILURE() << pin;
        } catch (const EFtpTlsError& e) {
            EXPECT_EQ(e.Message(), L"Przypięty klucz serwera FTP musi być zapisany jako 64 cyfry "
                                   L"szesnastkowe; połączenie nie zostało nawiązane.");
        }
    }
}

} // namespace
