#pragma once
// The correction of a program's update-server setting: the firm's build fetched from the
// update server into the TEMP folder, checked, and installed over the program, the old file
// kept as its ".esa" backup and the program's updater removed. It is a function of the program,
// the firm, what the caller judged of the program, and the actions it is given (the fetch, the
// pause): it needs no window. What the user is to read comes back as a refusal in its result
// or as a failure (Error) it raises; the TEMP file's lock is let go before either.
//
// Nothing irreversible happens before the checks have passed: the fetched file is held from
// its check to its installation, so the bytes checked are the bytes installed, and the program
// is held from its re-check to its backup, so the backup is the file that was judged.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/Clock.h"
#include "util/FileSystem.h"
#include "util/MachineLock.h"
#include "util/SignedFile.h"

// The program status of the main window.
enum TStKor : std::uint8_t { stpBrak = 0, stpOK = 1, stpAKT = 2, stpRun = 3, stpNULL = 4 };

// The program as its caller judged it when the user asked for the correction.
struct CorrectionRequest {
    std::wstring program;               // the program path, read once
    std::wstring firm;                  // the firm's folder on the update server
    std::optional<FileIdentity> judged; // which file the path reached then, in which state
    TStKor status = stpNULL;            // the status judged then
    SignaturePolicy signature;          // what a fetched build must carry to be installed
};

// What the correction is given to do outside itself.
struct CorrectionActions {
    // Fetches the remote file into the local path (nothing is there then); raises on failure.
    std::function<void(const std::wstring& remote, const std::wstring& local)> fetch;
    // The pause before the fetch, in milliseconds.
    std::function<void(std::int32_t ms)> wait = WaitMs;
    // The longest wait for another korekta's fetch into the same TEMP file, in milliseconds.
    std::uint32_t fetchLockWaitMs = 60000;
    // Told when a run ends after its fetch with nothing changed, once the TEMP file's lock is
    // let go and before the refusal is returned or the failure raised: the program may now be
    // in another state than judged, for the caller to show as it is.
    std::function<void()> nothingChanged;
};

enum class CorrectionOutcome {
    Corrected, // the firm's build installed, the backup made, the updater gone
    NotDue,    // the program is up to date or not yet judged: nothing to do
    Refused,   // nothing changed, for the reason in refusal
};

struct CorrectionResult {
    CorrectionOutcome outcome = CorrectionOutcome::NotDue;
    std::wstring refusal;
};

// Runs the correction. A failure (Error) ends it with the program unchanged, except where its
// text says otherwise (the updater that could not be removed).
CorrectionResult CorrectProgram(const CorrectionRequest& request, const CorrectionActions& actions);

// The lock of a file fetched into the TEMP folder, one per path, in whichever korekta of the
// machine fetches it: two korekta started at once fetch into the same TEMP\firmy.txt.
std::wstring FetchLockName(const std::wstring& file);
// Takes that lock, waiting at most ms for another korekta's transfer into the file to end; an
// EInOutError naming the file and the time, followed by what, when it stays held.
void TakeFetchLock(MachineLock& lock, const std::wstring& file, std::uint32_t ms,
                   const std::wstring& what);
