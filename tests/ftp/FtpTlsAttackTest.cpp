// FTP over TLS against a server that misbehaves as an attacker on the path, or a hostile
// server, would (tls_attack_server.py): a data connection cut without the closing alert, a
// handshake trickled byte by byte, a request for a client certificate, a PASV reply naming
// another address, clear text after 234, a renegotiation. Each ends with its exact text,
// keeps nothing and takes a bounded time; what is no attack works.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "FtpTestClient.h"
#include "FtpTestServer.h"
#include "TestFolder.h"
#include "deploy/Deployment.h"
#include "ftp/FtpClient.h"
#include "ftp/Unv_CFtp.h"
#include "gui/Headless.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::wstring kNotSent =
    L" Połączenie zostało zamknięte przed wysłaniem nazwy użytkownika i hasła.";
const std::wstring kCutText =
    L"Połączenie danych z serwerem FTP 127.0.0.1 zostało przerwane: połączenie zakończono bez "
    L"zamykającego alertu TLS (close_notify): dane mogły zostać ucięte po drodze. Połączenie "
    L"zostało zamknięte.";
const std::string kFileBytes = PatternBytes(300000, 27);
constexpr int kListed = 100;

// The server's files: big.bin (300000 bytes) and 99 more, a LIST of 100 lines.
void Fill(const FtpTestServer& server) {
    WriteFileAt(server.Root() + L"big.bin", kFileBytes);
    for (int i = 1; i < kListed; ++i)
        WriteFileAt(server.Root() + L"plik-" + std::to_wstring(1000 + i) + L".txt", "abc");
}

enum class Step { Connect, Fetch, List };

struct Outcome {
    std::wstring failure; // empty: none
    bool tlsError = false;
    double seconds = 0; // of the step that failed, or of the whole run
    bool connected = false;
    bool localFile = false;
    std::vector<FtpListItem> listing;
};

// Connects, fetches big.bin, lists; stops at the first failure.
Outcome Session(const FtpTestServer& server, int readTimeoutMs, const TestFolder& local) {
    FtpClient client;
    ConfigureClient(client, server, true, server.Pin());
    client.ReadTimeout = readTimeoutMs;
    client.TransferTimeout = readTimeoutMs;
    Outcome out;
    const std::wstring target = local / L"big.bin";
    auto start = Clock::now();
    try {
        client.Connect();
        start = Clock::now();
        client.Get(L"big.bin", target, false, false, static_cast<std::int64_t>(kFileBytes.size()));
        EXPECT_EQ(ReadFileBytes(target), kFileBytes);
        start = Clock::now();
        client.List();
        out.listing = client.DirectoryListing();
    } catch (const EFtpTlsError& e) {
        out.failure = e.Message();
        out.tlsError = true;
    } catch (const Error& e) {
        out.failure = e.Message();
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.connected = client.Connected();
    out.localFile = EntryExists(target);
    client.Disconnect();
    return out;
}

// The attacks the client refuses: which step fails, its exact text and how long it may take.
TEST(FtpTlsAttacks, EachEndsWithItsTextKeepsNothingAndTakesABoundedTime) {
    struct Row {
        const char* name;
        std::string attack;
        int readTimeoutMs;
        Step fails;
        std::wstring text;
        double atMostSeconds;
        double atLeastSeconds = 0;
    };
    const std::vector<Row> rows = {
        // 100000 of 300000 bytes, then a plain close: the 226 that follows is not believed.
        {"a fetch cut at a record boundary", R"({"name":"cut","verb":"RETR","bytes":100000})",
         10000, Step::Fetch, kCutText, 3},
        // The listing of 100 lines cut inside its 37th.
        {"a listing cut at a record boundary", R"({"name":"cut","verb":"LIST","bytes":2500})",
         10000, Step::List, kCutText, 3},
        // One byte every 20 ms: each receive comes in time, the handshake as a whole does not.
        {"the data connection's handshake trickled", R"({"name":"trickle_data","ms":20})", 2000,
         Step::Fetch,
         L"Nie udało się zabezpieczyć połączenia danych z serwerem FTP 127.0.0.1: wymiana TLS nie "
         L"zakończyła się w ciągu 2 s. Połączenie zostało zamknięte.",
         4, 1.9},
        {"the control connection's handshake trickled", R"({"name":"trickle_control","ms":20})",
         2000, Step::Connect,
         L"Nie udało się nawiązać połączenia TLS z serwerem FTP 127.0.0.1: wymiana TLS nie "
         L"zakończyła się w ciągu 2 s." +
             kNotSent,
         4, 1.9},
        {"a reply in the clear after 234", R"({"name":"plain_after_auth","text":"220 Ready.\r\n"})",
         10000, Step::Connect,
         L"Nie udało się nawiązać połączenia TLS z serwerem FTP 127.0.0.1: serwer odpowiedział "
         L"danymi, które nie są komunikatem TLS." +
             kNotSent,
         2},
        // A handshake record header announcing more than any record holds.
        {"noise after 234",
         R"({"name":"plain_after_auth","text":"\u0016\u0003\u0003\u00ff\u00ff"})", 10000,
         Step::Connect,
         L"Nie udało się nawiązać połączenia TLS z serwerem FTP 127.0.0.1: serwer odpowiedział "
         L"danymi, które nie są komunikatem TLS." +
             kNotSent,
         2},
        {"a renegotiation in the middle of the data", R"({"name":"renegotiate","bytes":50000})",
         10000, Step::Fetch,
         L"Połączenie danych z serwerem FTP 127.0.0.1 zostało przerwane: serwer zażądał w trakcie "
         L"połączenia ponownej wymiany kluczy TLS (renegocjacji), której klient nie przyjmuje. "
         L"Połączenie zostało zamknięte.",
         3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FtpTestServer server = FtpTestServer::TlsAttacker(r.attack);
        Fill(server);
        TestFolder local;
        const Outcome out = Session(server, r.readTimeoutMs, local);
        EXPECT_TRUE(out.tlsError) << testing::PrintToString(out.failure);
        EXPECT_EQ(out.failure, r.text);
        EXPECT_LE(out.seconds, r.atMostSeconds);
        EXPECT_GE(out.seconds, r.atLeastSeconds);
        EXPECT_FALSE(out.connected);
        EXPECT_TRUE(out.listing.empty());
        // Nothing kept: no part of the file, and no part of a listing.
        EXPECT_EQ(out.localFile, r.fails == Step::List);
        const std::vector<std::string> t = server.Transcript();
        EXPECT_EQ(server.OpenSessions(), 0);
        if (r.fails == Step::Connect) {
            EXPECT_EQ(t, (std::vector<std::string>{"HOST 127.0.0.1", "AUTH TLS"}));
        }
    }
}

// What is no attack goes through: a request for a client certificate is answered without
// one, and a PASV reply that names another address (127.0.0.2, where nothing listens) is not
// followed: the data connections go to the control connection's address.
TEST(FtpTlsAttacks, AClientCertificateRequestAndAForeignPasvAddressAreNoHindrance) {
    for (const std::string& attack :
         {std::string("{}"), std::string(R"({"name":"client_certificate"})"),
          std::string(R"({"name":"pasv_elsewhere","address":"127.0.0.2"})")}) {
        SCOPED_TRACE(attack);
        FtpTestServer server = FtpTestServer::TlsAttacker(attack);
        Fill(server);
        TestFolder local;
        const Outcome out = Session(server, 10000, local);
        EXPECT_EQ(out.failure, L"");
        EXPECT_TRUE(out.connected);
        ASSERT_EQ(out.listing.size(), static_cast<std::size_t>(kListed));
        EXPECT_EQ(out.listing.front().FileName, L"big.bin");
        EXPECT_EQ(out.listing.back().FileName, L"plik-1099.txt");
    }
}

// The transfer window over the same client: a cut fetch is reported as the cut (not as a
// size that does not match) and leaves no file; a cut listing adds no name.
TEST(FtpTlsAttacks, TheTransferWindowKeepsNothingOfACutTransfer) {
    namespace hl = gui::headless;
    hl::Reset();
    TUnvFCFtp window;
    UnvFCFtp = &window;
    const std::string user = reinterpret_cast<const char*>(KOREKTA_PLAIN_USER);
    const std::string password = reinterpret_cast<const char*>(KOREKTA_PLAIN_PASSWORD);
    for (const char* attack : {R"({"name":"cut","verb":"RETR","bytes":100000})",
                               R"({"name":"cut","verb":"LIST","bytes":2500})"}) {
        SCOPED_TRACE(attack);
        FtpTestServer server = FtpTestServer::TlsAttacker(attack, user, password);
        Fill(server);
        window.IdFTP1.Port = server.Port();
        window.IdFTP1.UseTLS = FtpTls::Required;
        window.IdFTP1.TlsPin = server.Pin();
        window.Init_Ftp(deploy::ScrambledHost(), deploy::ScrambledUser(),
                        deploy::ScrambledPassword(), false);
        TestFolder local;
        std::wstring failure;
        std::vector<std::wstring> names{L"kept"};
        try {
            if (std::string(attack).find("RETR") != std::string::npos)
                window.PlikFromFtp(L"big.bin", local / L"big.bin", false);
            else
                window.ListFromFtp(L"/", names);
        } catch (const Error& e) {
            failure = e.Message();
        }
        EXPECT_EQ(failure, kCutText);
        EXPECT_FALSE(EntryExists(local / L"big.bin"));
        EXPECT_EQ(names, (std::vector<std::wstring>{L"kept"}));
        EXPECT_FALSE(window.Visible());
        EXPECT_FALSE(window.IdFTP1.Connected());
    }
    UnvFCFtp = nullptr;
    hl::Reset();
}

} // namespace
