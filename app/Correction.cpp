#include "app/Correction.h"

#include <windows.h>

#include "util/Errors.h"
#include "util/Processes.h"
#include "util/ProgramImage.h"
#include "util/Text.h"

namespace {

const std::wstring kFirmFolder = L"//Upgrade/Tavrin/";
const wchar_t* const kFetchLockPrefix = L"korekta.file.";

const std::wstring kNoProgram = L"Nieprawidłowo wskazany plik programu (.exe) !";
const std::wstring kRunning = L"Wskazany Program nie może byc uruchomiony !";

// Holds the fetched file for the checks and the copy onto the program: from here on nothing
// can write, rename or delete it, and the bytes the checks read are the bytes that replace the
// program. Raises when another program has it open for writing.
FileHandle HoldFetchedFile(const std::wstring& fetched, const std::wstring& program) {
    FileHandle held = HoldForReading(fetched);
    if (!held.Valid())
        throw EInOutError(L"Nie można otworzyć pobranego pliku " + fetched + L": " +
                          LastErrorReason() + L". Program " + program + L" pozostał bez zmian.");
    return held;
}

// The fetched file may replace the program only when it is a complete program image, and
// one for the installed program's processor when that is known; otherwise a failure that
// names the fetched file and what is wrong with it.
void CheckFetchedProgram(const FileHandle& held, const std::wstring& fetched,
                         const std::wstring& program) {
    const ProgramImage image = ExamineProgramFile(held.Get(), fetched);
    if (!image.valid)
        throw EInOutError(L"Pobrany plik " + fetched + L" nie jest kompletnym programem Windows: " +
                          image.problem + L".\r\nProgram " + program + L" pozostał bez zmian.");
    ProgramImage installed;
    try {
        installed = ExamineProgramFile(program);
    } catch (const Error&) {
        // Unreadable now: the backup, which must read it, reports why.
    }
    if (installed.valid && installed.machine != image.machine)
        throw EInOutError(L"Pobrany plik " + fetched + L" jest programem dla procesora " +
                          MachineName(image.machine) + L", a zainstalowany program " + program +
                          L" jest dla procesora " + MachineName(installed.machine) +
                          L".\r\nProgram pozostał bez zmian.");
}

void Tell(const std::function<void()>& action) {
    if (action) action();
}

} // namespace

std::wstring FetchLockName(const std::wstring& file) {
    return FileLockName(kFetchLockPrefix, file);
}

void TakeFetchLock(MachineLock& lock, const std::wstring& file, std::uint32_t ms,
                   const std::wstring& what) {
    if (lock.Take(ms)) return;
    throw EInOutError(L"Inny program korekta pobiera plik " + file + L" i nie skończył w ciągu " +
                      std::to_wstring((ms + 999) / 1000) + L" s. " + what);
}

CorrectionResult CorrectProgram(const CorrectionRequest& request,
                                const CorrectionActions& actions) {
    const std::wstring& program = request.program;
    const auto refused = [](const std::wstring& text) {
        return CorrectionResult{CorrectionOutcome::Refused, text};
    };
    if (IsBlank(program) || request.status == stpBrak) return refused(kNoProgram);
    if (request.status == stpRun) return refused(kRunning);
    if (request.status != stpAKT) return {CorrectionOutcome::NotDue, {}};

    actions.wait(500);
    const std::wstring name = ExtractFileName(program);
    const std::wstring local = TempFolder() + name;
    // The old copy in TEMP is removed before the fetch: it must not be the program.
    if (IsTheFileItself(local, program))
        return refused(L"Wskazany plik programu " + program +
                       L" jest tym samym plikiem, do którego korekta pobiera nową wersję (" +
                       local +
                       L"): pobieranie usunęłoby program. Nic nie zostało zmienione."
                       L"\r\nWskaż program zainstalowany poza folderem TEMP.");
    // The lock of the TEMP copy is held until the copy has replaced the program, and let go
    // before the run ends: another korekta fetching into the same file waits meanwhile.
    MachineLock fileLock(FetchLockName(local));
    TakeFetchLock(fileLock, local, actions.fetchLockWaitMs,
                  L"Program " + program + L" pozostał bez zmian.");
    if (EntryExists(local)) DeleteFileW(local.c_str());
    actions.fetch(kFirmFolder + request.firm + L"/" + name, local);
    FileHandle fetched = HoldFetchedFile(local, program);
    CheckFetchedProgram(fetched, local, program);
    if (request.signature.required) {
        const SignatureReading reading = ReadSignature(fetched.Get(), local);
        const SignatureDecision decision = DecideSignature(reading, request.signature.pins);
        if (decision != SignatureDecision::Install) {
            // A build that may not run is not left where it could be started by hand.
            fetched.Close();
            DeleteFileW(local.c_str());
            fileLock.Release();
            Tell(actions.nothingChanged);
            throw EInOutError(SignatureRefusalText(decision, reading, local, program));
        }
    }

    // The backup first: without it nothing is replaced. The program is held open from the
    // check until its copy is made, so that nothing writes, renames or deletes it in between:
    // the backup holds exactly the file that was judged.
    const std::wstring backup = ChangeFileExt(program, L".esa");
    const auto noBackup = [&](const std::wstring& reason) {
        return EInOutError(L"Nie udało się utworzyć kopii zapasowej " + backup + L": " + reason +
                           L". Program " + program + L" pozostał bez zmian.");
    };
    bool changed = false, running = false;
    {
        const FileHandle held = HoldForReading(program);
        if (!held.Valid()) throw noBackup(LastErrorReason());
        const std::optional<FileIdentity> now = IdentityOfOpenFile(held.Get());
        changed = !request.judged || !now || !(*now == *request.judged);
        running = !changed && IsProcessRunning(name);
        if (!changed && !running && !CopyFileTo(program, backup, false))
            throw noBackup(LastErrorReason());
    }
    if (changed || running) {
        // Nothing was done; the user sees the program's status as it is now.
        fetched.Close();
        fileLock.Release();
        Tell(actions.nothingChanged);
        if (running) return refused(kRunning);
        throw EInOutError(L"Plik programu " + program +
                          L" zmienił się w czasie korekty (zastąpiono go albo zmienił się jego "
                          L"rozmiar lub data zapisu). Nic nie zostało zmienione: kopii zapasowej "
                          L"nie utworzono, program i plik UpdateQV.exe pozostały bez zmian."
                          L"\r\nSprawdź stan programu i naciśnij „START” ponownie.");
    }
    ReplaceFileAtomically(fetched.Get(), local, program);
    fetched.Close();
    fileLock.Release();
    // An updater left in place would later undo the correction: that is a failure.
    const std::wstring updater = ExtractFilePath(program) + L"UpdateQV.exe";
    if (EntryExists(updater) && !DeleteFileW(updater.c_str()))
        throw EInOutError(L"Program " + program + L" zastąpiono (kopia zapasowa: " + backup +
                          L"), ale nie udało się usunąć pliku " + updater + L": " +
                          LastErrorReason() + L".\r\nUsuń ten plik ręcznie.");
    return {CorrectionOutcome::Corrected, {}};
}
