// The correction procedure on its own, without a window: the fetch and the pause are the
// test's, the program and TEMP real folders. What it installs, what stops it, which steps run
// in which order, and that the TEMP file's lock is free whenever it hands a result back.

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CorrectionFixture.h"
#include "app/Correction.h"
#include "util/pres.h"

namespace {

const std::wstring kNoProgram = L"Nieprawidłowo wskazany plik programu (.exe) !";
const std::wstring kRunning = L"Wskazany Program nie może byc uruchomiony !";

// Whether another korekta could take the lock of the file now: tried from another thread,
// since a lock this thread holds is taken again by it.
bool LockFree(const std::wstring& file) {
    bool free = false;
    std::thread other([&] { free = MachineLock(FetchLockName(file)).Take(0); });
    other.join();
    return free;
}

struct CorrectionProcedure : testing::Test {
    // The installed build and the firm's: real x64 programs told apart by their last bytes.
    const std::string oldBuild = PaddedImage(TinyProgram(L"x64"), "old build", 6000);
    const std::string newBuild = PaddedImage(TinyProgram(L"x64"), "new build", 100000);
    TestFolder temp;
    TestFolder install;
    std::wstring program, updater, local, backup;
    std::optional<FileIdentity> installed; // the program as installed
    std::wstring savedTemp;
    bool hadTemp = false;
    std::vector<std::wstring> steps;  // the pauses and fetches, in order
    std::vector<bool> lockFreeAtTold; // the TEMP file's lock each time nothingChanged was told

    void SetUp() override {
        wchar_t buffer[32768];
        const DWORD n = GetEnvironmentVariableW(L"TEMP", buffer, 32768);
        hadTemp = n > 0;
        savedTemp.assign(buffer, n < 32768 ? n : 0);
        SetEnvironmentVariableW(L"TEMP", temp.Path().c_str());
        program = install.Write(L"Prog.exe", oldBuild);
        SetFileLocalTime(program, 2020, 1, 10, 8, 30);
        updater = install.Write(L"UpdateQV.exe", "updater");
        local = temp / L"Prog.exe";
        backup = install / L"Prog.esa";
        installed = IdentityOf(program);
        ASSERT_TRUE(installed);
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"TEMP", hadTemp ? savedTemp.c_str() : nullptr);
    }

    // The program judged due for update just now, for the firm Alfa.
    CorrectionRequest Due() const {
        return {.program = program,
                .firm = L"Alfa",
                .judged = installed,
                .status = stpAKT,
                .signature = {}};
    }
    // Actions whose fetch records itself and then runs write(local path).
    CorrectionActions Fetching(std::function<void(const std::wstring&)> write) {
        CorrectionActions actions;
        actions.wait = [this](std::int32_t ms) { steps.push_back(L"wait " + std::to_wstring(ms)); };
        actions.fetch = [this, write](const std::wstring& remote, const std::wstring& path) {
            steps.push_back(L"fetch " + remote + L" to " + path);
            EXPECT_FALSE(EntryExists(path)) << "an old copy is left where the fetch writes";
            EXPECT_FALSE(LockFree(path)) << "fetched without the file's lock";
            write(path);
        };
        actions.fetchLockWaitMs = 300;
        actions.nothingChanged = [this] { lockFreeAtTold.push_back(LockFree(local)); };
        return actions;
    }
    static std::function<void(const std::wstring&)> Writes(const std::string& bytes) {
        return [bytes](const std::wstring& path) { WriteFileAt(path, bytes); };
    }
    // The failure text of a run that raises.
    std::wstring FailureOf(const CorrectionRequest& request, const CorrectionActions& actions) {
        try {
            CorrectProgram(request, actions);
        } catch (const Error& e) {
            return e.Message();
        }
        ADD_FAILURE() << "the run did not fail";
        return {};
    }
    void ExpectProgramUntouched() {
        EXPECT_TRUE(ReadFileBytes(program) == oldBuild) << "the program was changed";
        EXPECT_EQ(IdentityOf(program), installed);
        EXPECT_FALSE(EntryExists(backup)) << "a backup was made";
        EXPECT_EQ(ReadFileBytes(updater), "updater");
        EXPECT_TRUE(LockFree(local));
    }
    std::wstring Fetched() const { return L"fetch //Upgrade/Tavrin/Alfa/Prog.exe to " + local; }
};

TEST_F(CorrectionProcedure, ADueProgramIsReplacedByWhatTheFetchWroteAndBackedUp) {
    WriteFileAt(local, "a copy left by an earlier run");
    const CorrectionResult result = CorrectProgram(Due(), Fetching(Writes(newBuild)));
    EXPECT_EQ(result.outcome, CorrectionOutcome::Corrected);
    EXPECT_EQ(result.refusal, L"");
    EXPECT_EQ(steps, (std::vector<std::wstring>{L"wait 500", Fetched()}));
    EXPECT_TRUE(ReadFileBytes(program) == newBuild);
    EXPECT_TRUE(ReadFileBytes(backup) == oldBuild);
    ASSERT_TRUE(IdentityOf(backup));
    EXPECT_EQ(IdentityOf(backup)->lastWrite, installed->lastWrite) << "the backup's date";
    EXPECT_EQ(IdentityOf(program)->lastWrite, IdentityOf(local)->lastWrite);
    EXPECT_FALSE(EntryExists(updater));
    EXPECT_TRUE(ReadFileBytes(local) == newBuild) << "the download stays in TEMP";
    EXPECT_TRUE(lockFreeAtTold.empty());
    EXPECT_TRUE(LockFree(local));
}

// What was judged decides whether anything is fetched: refusals and nothing to do leave
// everything as it is, before the pause or, for a program that is the TEMP copy itself,
// before the fetch.
TEST_F(CorrectionProcedure, RefusalsAndProgramsNotDueFetchNothing) {
    struct Case {
        const char* name;
        std::function<void(CorrectionProcedure&, CorrectionRequest&)> arrange;
        CorrectionOutcome outcome;
        std::wstring refusal; // its start
        std::vector<std::wstring> steps;
    };
    const Case cases[] = {
        {"blank path",
         [](CorrectionProcedure&, CorrectionRequest& r) { r.program = L"   "; },
         CorrectionOutcome::Refused,
         kNoProgram,
         {}},
        {"no program",
         [](CorrectionProcedure&, CorrectionRequest& r) { r.status = stpBrak; },
         CorrectionOutcome::Refused,
         kNoProgram,
         {}},
        {"running",
         [](CorrectionProcedure&, CorrectionRequest& r) { r.status = stpRun; },
         CorrectionOutcome::Refused,
         kRunning,
         {}},
        {"up to date",
         [](CorrectionProcedure&, CorrectionRequest& r) { r.status = stpOK; },
         CorrectionOutcome::NotDue,
         L"",
         {}},
        {"not judged",
         [](CorrectionProcedure&, CorrectionRequest& r) { r.status = stpNULL; },
         CorrectionOutcome::NotDue,
         L"",
         {}},
        {"the TEMP copy is the program",
         [](CorrectionProcedure& t, CorrectionRequest&) {
             SetEnvironmentVariableW(L"TEMP", t.install.Path().c_str());
         },
         CorrectionOutcome::Refused,
         L"Wskazany plik programu ",
         {L"wait 500"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear();
        SetEnvironmentVariableW(L"TEMP", temp.Path().c_str());
        CorrectionRequest request = Due();
        c.arrange(*this, request);
        const CorrectionResult result = CorrectProgram(request, Fetching(Writes(newBuild)));
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.refusal.rfind(c.refusal, 0), 0u) << ToUtf8(result.refusal);
        EXPECT_EQ(result.refusal.empty(), c.refusal.empty());
        EXPECT_EQ(steps, c.steps);
        ExpectProgramUntouched();
        EXPECT_TRUE(lockFreeAtTold.empty());
    }
}

TEST_F(CorrectionProcedure, AFailedFetchIsPassedOnWithNothingChanged) {
    const auto fails = [](const std::wstring& path) {
        WriteFileAt(path, "half of a build");
        throw EInOutError(L"Connection closed; transfer aborted.");
    };
    EXPECT_EQ(FailureOf(Due(), Fetching(fails)), L"Connection closed; transfer aborted.");
    EXPECT_EQ(steps, (std::vector<std::wstring>{L"wait 500", Fetched()}));
    ExpectProgramUntouched();
    EXPECT_TRUE(lockFreeAtTold.empty()) << "told although nothing was judged anew";
}

// The program as judged is changed while its build is fetched: the run stops before the
// backup, says so, and tells its caller to show the program as it is now, with the lock free.
TEST_F(CorrectionProcedure, AProgramChangedDuringTheFetchStopsTheRunBeforeTheBackup) {
    const std::string patched = oldBuild + "patched";
    struct Case {
        const char* name;
        std::function<void(CorrectionProcedure&)> change; // during the fetch
        std::string bytes;                                // the program afterwards
        bool judged = true;                               // whether the path reached a file then
    };
    const Case cases[] = {
        {"another size",
         [&patched](CorrectionProcedure& t) {
             WriteFileAt(t.program, patched);
             SetFileLocalTime(t.program, 2020, 1, 10, 8, 30);
         },
         patched},
        {"another date",
         [](CorrectionProcedure& t) { SetFileLocalTime(t.program, 2021, 6, 1, 9, 0); }, oldBuild},
        {"another file of the same size and date",
         [](CorrectionProcedure& t) {
             const std::wstring copy = t.install.Write(L"Prog.new", t.oldBuild);
             SetFileLocalTime(copy, 2020, 1, 10, 8, 30);
             ASSERT_TRUE(MoveFileExW(copy.c_str(), t.program.c_str(), MOVEFILE_REPLACE_EXISTING));
         },
         oldBuild},
        {"no file when judged", [](CorrectionProcedure&) {}, oldBuild, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lockFreeAtTold.clear();
        WriteFileAt(program, oldBuild);
        SetFileLocalTime(program, 2020, 1, 10, 8, 30);
        installed = IdentityOf(program);
        CorrectionRequest request = Due();
        if (!c.judged) request.judged.reset();
        const auto fetchAndChange = [&](const std::wstring& path) {
            WriteFileAt(path, newBuild);
            c.change(*this);
        };
        EXPECT_EQ(FailureOf(request, Fetching(fetchAndChange)),
                  L"Plik programu " + program +
                      L" zmienił się w czasie korekty (zastąpiono go albo zmienił się jego "
                      L"rozmiar lub data zapisu). Nic nie zostało zmienione: kopii zapasowej nie "
                      L"utworzono, program i plik UpdateQV.exe pozostały bez zmian.\r\nSprawdź "
                      L"stan programu i naciśnij „START” ponownie.");
        EXPECT_EQ(lockFreeAtTold, std::vector<bool>{true});
        EXPECT_TRUE(ReadFileBytes(program) == c.bytes);
        EXPECT_FALSE(EntryExists(backup)) << "a backup was made";
        EXPECT_EQ(ReadFileBytes(updater), "updater");
        EXPECT_FALSE(EntryExists(program + L".korekta-nowy"));
        EXPECT_TRUE(LockFree(local));
    }
}

// A fetched file that may not replace the program stops the run after the fetch and before
// the backup; one refused for its signature is removed, since it may not be started either.
TEST_F(CorrectionProcedure, ABuildThatMayNotBeInstalledStopsTheRunBeforeTheBackup) {
    struct Case {
        const char* name;
        std::string build;
        bool signatureRequired;
        std::wstring failure; // its start, after "Pobrany plik <TEMP copy>"
        bool fetchedKept;
        std::vector<bool> told;
    };
    const Case cases[] = {
        {"no program image",
         "<html>404 Not Found</html>",
         false,
         L" nie jest kompletnym programem Windows: ",
         true,
         {}},
        {"an unsigned build where a signature is required",
         newBuild,
         true,
         L" nie ma podpisu cyfrowego",
         false,
         {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lockFreeAtTold.clear();
        CorrectionRequest request = Due();
        request.signature = SignaturePolicy{c.signatureRequired, {}};
        const std::wstring failure = FailureOf(request, Fetching(Writes(c.build)));
        EXPECT_EQ(failure.rfind(L"Pobrany plik " + local + c.failure, 0), 0u) << ToUtf8(failure);
        EXPECT_EQ(lockFreeAtTold, c.told);
        EXPECT_EQ(EntryExists(local), c.fetchedKept);
        ExpectProgramUntouched();
    }
}

// Another korekta fetching into the same TEMP file holds its lock: the run waits for it as
// long as it is told, then fails before fetching anything.
TEST_F(CorrectionProcedure, AnotherFetchIntoTheSameFileIsWaitedForWithinItsLimit) {
    std::atomic<bool> held{false}, done{false};
    std::thread other([&] {
        MachineLock lock(FetchLockName(local));
        held = lock.Take(0);
        while (!done)
            Sleep(10);
    });
    while (!held)
        Sleep(10);
    const DWORD start = GetTickCount();
    const std::wstring failure = FailureOf(Due(), Fetching(Writes(newBuild)));
    const DWORD took = GetTickCount() - start;
    done = true;
    other.join();
    EXPECT_EQ(failure, L"Inny program korekta pobiera plik " + local +
                           L" i nie skończył w ciągu 1 s. Program " + program +
                           L" pozostał bez zmian.");
    EXPECT_GE(took, 250u);
    EXPECT_EQ(steps, std::vector<std::wstring>{L"wait 500"}) << "fetched under another's lock";
    ExpectProgramUntouched();
}

} // namespace
