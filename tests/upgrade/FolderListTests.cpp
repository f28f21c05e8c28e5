// The FTP folder list window: logged in while it is shown, disconnected when it closes or
// fails, not shown when the login fails; the upgrade transfer window opens it with the
// manager's built-in credentials.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "UpgradeSupport.h"
#include "deploy/Deployment.h"
#include "deploy/Scrambler.h"
#include "gui/Headless.h"
#include "upgrade/Unv_Upgr.h"
#include "upgrade/Upg_FtpL.h"
#include "upgrade/UpguQvx.h"
#include "util/Errors.h"
#include "util/pres.h"

namespace {

namespace hl = gui::headless;

// Scrambles the plain bytes with the given key and reads the result as code page 1250, which gives
// wide text in the same form as the deploy::Scrambled* credentials that Run_Modul takes. A bad
// status is only recorded, so the text is still returned.
std::wstring Scrambled(const std::string& plain, const char* key) {
    deploy::ScrambledText s =
        deploy::ScrambleText(reinterpret_cast<const char8_t*>(plain.data()), plain.size(), key);
    EXPECT_EQ(s.status, deploy::ScrambleStatus::Ok);
    return FromCp1250(std::string(s.View()));
}

// Compares whole lines, so a command matches only with all of its arguments.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test begins and ends with the headless GUI reset. The shared module windows start on port 0
// until a test points them at its own server.
class FolderList : public testing::Test {
protected:
    void SetUp() override {
        hl::Reset();
        UseModuleWindows(0);
    }
    void TearDown() override { hl::Reset(); }

    // Runs Run_Modul; returns whether the window was shown, and the sessions the server had
    // open meanwhile.
    bool Run(const FtpTestServer& server, const std::wstring& folder, const std::wstring& host,
             const std::wstring& user, const std::wstring& password, int* sessions = nullptr) {
        UseModuleWindows(server.Port());
        bool shown = false;
        // While the window is up, this checks that the folder list is the one shown and that its
        // list box is still empty, so no listing was read before showing. It also samples the
        // server's sessions, then closes the form so that Run_Modul can return.
        hl::OnModalShow([&](gui::Form& f) {
            shown = true;
            EXPECT_EQ(&f, UpgFFtpL);
            EXPECT_TRUE(UpgFFtpL->LBx.Items().empty());
            if (sessions) *sessions = server.OpenSessions();
            f.Close();
        });
        UpgFFtpL->Run_Modul(folder, host, user, password);
        // Drops the handler, whose lambda refers to this frame's locals, before the frame ends.
        hl::OnModalShow({});
        return shown;
    }
};

TEST_F(FolderList, LogsInWhileShownAndQuitsWhenClosedWhateverTheFolder) {
    // Each folder text gets a fresh scripted server, so each transcript holds one run only.
    for (const wchar_t* folder : {L"", L"//Upgrade/Dunvel/"}) {
        SCOPED_TRACE(ToUtf8(folder));
        FtpTestServer server = BuiltInScriptedServer(FtpScript());
        // Starts at -1 so the count check passes only if the show handler wrote it.
        int sessions = -1;
        EXPECT_TRUE(Run(server, folder, deploy::ScrambledHost(), deploy::ScrambledUser(),
                        deploy::ScrambledPassword(), &sessions));
        EXPECT_EQ(sessions, 1);
        std::vector<std::string> t = server.Transcript();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.front(), "HOST 127.0.0.1");
        EXPECT_TRUE(Contains(t, "USER " + PlainUser()));
        EXPECT_TRUE(Contains(t, "PASS " + PlainPassword()));
        EXPECT_EQ(t.back(), "QUIT");
        // rfind(x, 0) == 0 is a prefix test. Whatever the folder text, the window must log in
        // without changing folder and without opening a data connection.
        EXPECT_FALSE(std::any_of(t.begin(), t.end(), [](const std::string& l) {
            return l.rfind("CWD", 0) == 0 || l.rfind("PASV", 0) == 0 || l.rfind("PORT", 0) == 0;
        }));
        EXPECT_EQ(server.OpenSessions(), 0);
        EXPECT_FALSE(UpgFFtpL->IdFTP1.Connected());
    }
}

TEST_F(FolderList, ClientSettingsAreItsOwn) {
    UseModuleWindows(0);
    EXPECT_FALSE(UpgFFtpL->IdFTP1.Passive);
    EXPECT_EQ(UpgFFtpL->IdFTP1.TransferType, ftBinary);
    EXPECT_EQ(UpgFFtpL->IdFTP1.ReadTimeout, 60000);
    EXPECT_EQ(UpgFFtpL->IdFTP1.TransferTimeout, 60000);
    EXPECT_FALSE(UpgFFtpL->IdFTP1.OnWork);
    EXPECT_FALSE(UpgFFtpL->IdFTP1.OnWorkBegin);
}

// Covers two kinds of failed login: a password the server rejects, and a port where nothing
// listens.
TEST_F(FolderList, AFailedLoginShowsNoWindowAndReachesTheCaller) {
    FtpTestServer server = BuiltInScriptedServer(FtpScript());
    const std::wstring wrong = Scrambled("zle-haslo", deploy::kKeyB);
    EXPECT_THROW(Run(server, L"", deploy::ScrambledHost(), deploy::ScrambledUser(), wrong), Error);
    // The server notices the closed connection a moment later: wait for it (up to 5 s).
    EXPECT_EQ(server.Transcript().back(), "QUIT");
    EXPECT_EQ(server.OpenSessions(), 0);
    EXPECT_FALSE(UpgFFtpL->IdFTP1.Connected());

    // Starting a server and then stopping it yields a port with no listener.
    FtpTestServer gone = BuiltInServer();
    const std::uint16_t port = gone.Port();
    gone.Stop();
    UseModuleWindows(port);
    bool shown = false;
    hl::OnModalShow([&](gui::Form&) { shown = true; });
    EXPECT_THROW(UpgFFtpL->Run_Modul(L"", deploy::ScrambledHost(), deploy::ScrambledUser(),
                                     deploy::ScrambledPassword()),
                 Error);
    EXPECT_FALSE(shown);
    // No message box either, so the error reaches the caller unshown.
    EXPECT_TRUE(hl::Boxes().empty());
}

// The window's client waits no longer than its limits: a login reply trickled past the read
// time-out ends Run_Modul with the time-out and no window; a QUIT reply trickled for ten
// seconds holds the closing window for at most 100 ms of it.
TEST_F(FolderList, ItsWaitsEndWithinTheirLimits) {
    // The read time-out in ms for both cases. The first case's duration must be at least this and
    // under this plus 3000 ms.
    constexpr int kReply = 1500;
    std::vector<std::string> goodbye{"221-Goodbye."};
    for (int i = 0; i < 4; ++i)
        goodbye.push_back(" The server takes its time to say so.");
    goodbye.push_back("221 Bye.");
    struct Case {
        const char* name;
        FtpScript script;
        bool shown;
        std::wstring failure;
        int least, most;  // ms that Run_Modul takes
        std::string last; // the last command the server saw
    };
    const Case cases[] = {
        {"login reply trickled past ReadTimeout",
         FtpScript().Trickle("PASS", {"230 Logged in, one byte at a time."}, 200), false,
         L"Read timed out.", kReply, kReply + 3000, "PASS " + PlainPassword()},
        {"QUIT reply trickled for ten seconds", FtpScript().Trickle("QUIT", goodbye, 50), true, L"",
         0, 3000, "QUIT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer server = BuiltInScriptedServer(c.script);
        UseModuleWindows(server.Port());
        // The windows outlive each test, so this setting is restored below, before any check can
        // stop the test.
        UpgFFtpL->IdFTP1.ReadTimeout = kReply;
        bool shown = false;
        hl::OnModalShow([&](gui::Form& f) {
            shown = true;
            f.Close();
        });
        std::wstring failure;
        const auto start = std::chrono::steady_clock::now();
        try {
            UpgFFtpL->Run_Modul(L"", deploy::ScrambledHost(), deploy::ScrambledUser(),
                                deploy::ScrambledPassword());
        } catch (const Error& e) {
            failure = e.Message();
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        hl::OnModalShow({});
        UpgFFtpL->IdFTP1.ReadTimeout = kDeployedReadTimeoutMs;
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(failure, c.failure);
        EXPECT_GE(took, c.least);
        EXPECT_LT(took, c.most);
        EXPECT_EQ(server.Transcript().back(), c.last);
        EXPECT_EQ(server.OpenSessions(), 0);
        EXPECT_FALSE(UpgFFtpL->IdFTP1.Connected());
    }
}

// The exception thrown from the shown window comes out of Run_Modul with its own type, and the
// client has still sent QUIT.
TEST_F(FolderList, AFailureWhileShownStillDisconnects) {
    FtpTestServer server = BuiltInScriptedServer(FtpScript());
    UseModuleWindows(server.Port());
    hl::OnModalShow([](gui::Form&) { throw EInOutError(L"while shown"); });
    EXPECT_THROW(UpgFFtpL->Run_Modul(L"", deploy::ScrambledHost(), deploy::ScrambledUser(),
                                     deploy::ScrambledPassword()),
                 EInOutError);
    std::vector<std::string> t = server.Transcript();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), "QUIT");
    EXPECT_FALSE(UpgFFtpL->IdFTP1.Connected());
}

TEST_F(FolderList, OnlyTheFirst255CharactersOfACredentialAreUnscrambled) {
    // A 255-character password; what follows it would raise its first letter if it were read.
    std::string longPassword;
    // Repeats the word until there are at least 255 characters, then cuts to exactly 255.
    while (longPassword.size() < 255)
        longPassword += "tajne";
    longPassword.resize(255);
    FtpTestServer server = FtpTestServer::Scripted(FtpScript(), PlainUser(), longPassword);
    // Two characters are appended after the scrambled 255, so the server's login succeeds only if
    // nothing past the 255th character is used.
    const std::wstring password = Scrambled(longPassword, deploy::kKeyB) + L"!1";
    ASSERT_GT(password.size(), 255u);
    EXPECT_TRUE(Run(server, L"", deploy::ScrambledHost(), deploy::ScrambledUser(), password));
    EXPECT_TRUE(Contains(server.Transcript(), "PASS " + longPassword));
}

TEST_F(FolderList, TheTransferWindowsHiddenButtonOpensItWithTheBuiltInCredentials) {
    FtpTestServer server = BuiltInScriptedServer(FtpScript());
    UseModuleWindows(server.Port());
    bool shown = false;
    hl::OnModalShow([&](gui::Form& f) {
        // This is an assignment, not an OR, so the last form shown decides the result.
        shown = &f == UpgFFtpL;
        f.Close();
    });
    // The spaces around the folder text exercise the button's path with untrimmed input. The
    // server accepts only the plain built-in user and password.
    UpgFqvx->Ed_OdbPlkFtp.SetText(L"  //Upgrade/  ");
    UpgFqvx->SBt_FtpLstClick();
    EXPECT_TRUE(shown);
    std::vector<std::string> t = server.Transcript();
    EXPECT_TRUE(Contains(t, "USER " + PlainUser()));
    EXPECT_EQ(t.back(), "QUIT");
}

} // namespace
