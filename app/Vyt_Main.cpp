#include "app/Vyt_Main.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "deploy/Deployment.h"
#include "ftp/FtpDeployment.h"
#include "ftp/Unv_CFtp.h"
#include "gui/Application.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/FileSystem.h"
#include "util/MachineLock.h"
#include "util/Messages.h"
#include "util/Processes.h"
#include "util/ProgramImage.h"
#include "util/SignedFile.h"
#include "util/Text.h"
#include "util/TextFile.h"

TVytFMain* VytFMain = nullptr;

namespace {

using gui::Rgb;

constexpr gui::Color kText = Rgb(77, 111, 149);
constexpr gui::Color kStrip = Rgb(206, 224, 242);

struct StatusLook {
    const wchar_t* text;
    gui::Color color;
};

StatusLook LookOf(TStKor state) {
    switch (state) {
    case stpOK:
        return {L"OK !", Rgb(0, 128, 0)};
    case stpAKT:
        return {L"DO AKTUALIZACJI", Rgb(0, 128, 255)};
    case stpRun:
        return {L"URUCHOMIONY", Rgb(255, 0, 0)};
    case stpBrak:
    case stpNULL:
        break;
    }
    return {L"----", Rgb(128, 128, 128)};
}

// The built-in credentials, scrambled: they become plain only inside the transfer window.
const std::wstring kFtpHost = deploy::ScrambledHost();
const std::wstring kFtpUser = deploy::ScrambledUser();
const std::wstring kFtpPassword = deploy::ScrambledPassword();

const std::wstring kFirmListPath = L"//Upgrade/Tavrin/firmy.txt";
const std::wstring kFirmFolder = L"//Upgrade/Tavrin/";

// The lock of a correction: one at a time on the machine, in whichever korekta it runs.
const wchar_t* const kCorrectionLock = L"korekta.correction";
// The locks of the files fetched into a TEMP folder, one per path: two korekta started at
// once fetch into the same TEMP\firmy.txt.
const wchar_t* const kFileLockPrefix = L"korekta.file.";

const std::wstring kAnotherCorrection =
    L"Na tym komputerze trwa już korekta w innym oknie programu korekta. Nic nie zostało "
    L"zmienione.\r\nPoczekaj, aż tamta korekta się zakończy, i naciśnij „START” ponownie.";

// The longest wait for another korekta's transfer into the same file: as long as one receive
// of a transfer may wait, so a transfer still moving ends first.
std::uint32_t TransferWaitMs() {
    const int ms = UnvFCFtp->IdFTP1.TransferTimeout;
    return static_cast<std::uint32_t>(ms > 0 ? ms : kDeployedDataTimeoutMs);
}

// Takes the lock of a file fetched into TEMP, waiting for another korekta's transfer into it
// to end; a failure naming the file when that takes too long. what: the rest of the text.
void TakeFileLock(MachineLock& lock, const std::wstring& file, const std::wstring& what) {
    const std::uint32_t ms = TransferWaitMs();
    if (lock.Take(ms)) return;
    throw EInOutError(L"Inny program korekta pobiera plik " + file + L" i nie skończył w ciągu " +
                      std::to_wstring((ms + 999) / 1000) + L" s. " + what);
}

// Holds the fetched file for the checks and the copy onto the program: opened with others
// allowed to read it only, so from here on nothing can write, rename or delete it, and the
// bytes the checks read are the bytes that replace the program. Raises when another program
// has it open for writing.
void HoldFetchedFile(FileHandle& held, const std::wstring& fetched, const std::wstring& program) {
    held = HoldForReading(fetched);
    if (!held.Valid())
        throw EInOutError(L"Nie można otworzyć pobranego pliku " + fetched + L": " +
                          LastErrorReason() + L". Program " + program + L" pozostał bez zmian.");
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

// The signing rule of the build: required or not, and the pinned keys.
SignaturePolicy DeployedSignaturePolicy() {
    SignaturePolicy policy;
    policy.required = deploy::kSignatureRequired;
    if (policy.required)
        policy.pins = ParseKeyPinList(deploy::kSignerPins).value_or(std::vector<KeyHash>{});
    return policy;
}

} // namespace

gui::Drawing DownloadSymbol() {
    gui::Drawing d;
    d.width = 141;
    d.height = 139;
    d.shapes.push_back({{{56, 10}, {85, 10}, {85, 62}, {114, 62}, {70, 106}, {27, 62}, {56, 62}},
                        Rgb(30, 136, 229),
                        Rgb(21, 101, 192)});
    d.shapes.push_back(
        {{{20, 114}, {121, 114}, {121, 128}, {20, 128}}, Rgb(21, 101, 192), Rgb(13, 71, 161)});
    return d;
}

TVytFMain::TVytFMain() : Signature(DeployedSignaturePolicy()) {
    using namespace gui;
    Create(FormDesc{.caption = L"***",
                    .clientWidth = 568,
                    .clientHeight = 240,
                    .border = BorderStyle::Dialog,
                    .color = Rgb(246, 249, 250),
                    .font = PixelFont(11, kText)});
    Panel1.Create(*this, {.bounds = {0, 0, 568, 31}, .align = Align::Top, .color = kStrip});
    Label1.Create(Panel1, {.text = L"Korekta SERWERA AKTUALIZACJI",
                           .left = 20,
                           .top = 4,
                           .font = PixelFont(16, kText)});
    Label4.Create(
        Panel1,
        {.text = L"X10.4", .left = 285, .top = 7, .font = PixelFont(13, Rgb(70, 101, 134))});
    Image1.Create(*this, {.bounds = {18, 41, 141, 139}, .drawing = DownloadSymbol()});
    CBx_Firm.Create(*this, {.bounds = {216, 62, 133, 21}});
    Bevel1.Create(*this, {.left = 213, .top = 89, .width = 232});
    Ed_PathExe.Create(*this, {.bounds = {256, 118, 277, 21},
                              .readOnly = true,
                              .labelText = L"Program (exe) :",
                              .labelFont = PixelFont(12, kText),
                              .button = true,
                              .buttonCaption = L" ..."});
    L_Prog.Create(*this, {.text = L"AKTUALIZACJA",
                          .left = 408,
                          .top = 145,
                          .width = 125,
                          .height = 16,
                          .autoSize = false,
                          .align = TextAlign::Center,
                          .font = PixelFont(13, Rgb(0, 128, 255))});
    Panel2.Create(*this, {.bounds = {0, 196, 568, 44}, .align = Align::Bottom, .color = kStrip});
    SBt_Start.Create(Panel2, {.caption = L"START",
                              .bounds = {362, 6, 75, 31},
                              .flat = true,
                              .font = PixelFont(11, kText, true)});
    SBt_Zam.Create(Panel2, {.caption = L"Zamknij", .bounds = {451, 12, 69, 23}, .flat = true});
    ODlg1.Create({.filter = L"Program|*.exe"});
    Tmr.Create({.interval = 1000, .enabled = false});

    OnShow = [this] { FormShow(); };
    OnClose = [this] { FormClose(); };
    Tmr.OnTimer = [this] { TmrTimer(); };
    Label1.OnClick = [this] { Label1Click(); };
    Ed_PathExe.OnButtonClick = [this] { Ed_PathExeBtnClick(); };
    SBt_Start.OnClick = [this] { SBt_StartClick(); };
    SBt_Zam.OnClick = [this] { SBt_ZamClick(); };
}

bool TVytFMain::ProgramExists(const std::wstring& path) const {
    return FileExists(path);
}

void TVytFMain::CheckProgramState() {
    if (!isProg) return;
    std::wstring name = ExtractFileName(ProgFLL);
    if (IsProcessRunning(name)) {
        SetProgState(stpRun);
        return;
    }
    std::int32_t size = 0;
    TDateTime date = 0;
    // A failure leaves date at 0 (1899-12-30), which counts as due for update.
    GetFileInfo(ProgFLL, size, date);
    std::wstring text = NormalizeDate(DateToStr(date));
    SetProgState(text < kCutOffDate ? stpAKT : stpOK);
}

void TVytFMain::LoadFirmList() {
    const std::wstring local = TempFolder() + L"firmy.txt";
    // A second korekta started with the first waits for the first one's fetch into the same
    // file, instead of failing on the file it holds.
    MachineLock fileLock(FileLockName(kFileLockPrefix, local));
    TakeFileLock(fileLock, local,
                 L"Listy firm nie pobrano; zamknij korektę i uruchom ją ponownie.");
    if (EntryExists(local)) DeleteFileW(local.c_str());
    UnvFCFtp->Init_Ftp(kFtpHost, kFtpUser, kFtpPassword, false);
    UnvFCFtp->PlikFromFtp(kFirmListPath, local, false);
    const std::vector<std::wstring> firms = SplitLines(DecodeTextFile(ReadWholeFile(local)));
    CBx_Firm.Clear();
    for (const std::wstring& firm : firms)
        CBx_Firm.AddItem(firm);
    CBx_Firm.SetItemIndex(-1);
}

void TVytFMain::SetProgState(TStKor state) {
    StatusLook look = LookOf(state);
    L_Prog.SetText(look.text);
    L_Prog.SetTextColor(look.color);
    ProgAStt = state;
}

void TVytFMain::RefreshStatus() {
    SetProgState(stpNULL);
    isProg = ProgramExists(ProgFLL);
    if (!isProg) ProgAStt = stpBrak;
    CheckProgramState();
}

void TVytFMain::FormShow() {
    // A firm list that cannot be fetched is shown as a failure; the status monitor starts
    // all the same.
    try {
        LoadFirmList();
    } catch (...) {
        gui::Application::Instance().HandleException(std::current_exception());
    }
    RefreshStatus();
    Tmr.SetEnabled(true);
}

void TVytFMain::FormClose() {
    Tmr.SetEnabled(false);
}

void TVytFMain::TmrTimer() {
    RefreshStatus();
}

void TVytFMain::Label1Click() {
    gui::ShowMessageBox(gui::MsgKind::Information, ProgFLL + L"\r\n");
}

void TVytFMain::Ed_PathExeBtnClick() {
    if (ODlg1.Execute()) Ed_PathExe.SetText(ODlg1.FileName());
    ProgFLL = Ed_PathExe.Text();
}

void TVytFMain::SBt_StartClick() {
    // A click that reaches the button during a run (the transfer pumps messages) is ignored.
    if (correctionRunning_) return;
    // From here to the end of the run the window takes no input, as under a modal progress
    // window; every way out (refusal, failure, completion) enables it again, starts the
    // status monitor and lets another korekta correct, before the box the run ends with.
    class Run {
    public:
        explicit Run(TVytFMain& w) : w_(w), busy_(w), lock_(kCorrectionLock) {
            w_.correctionRunning_ = true;
            w_.Tmr.SetEnabled(false);
        }
        ~Run() { End(); }
        bool TakeMachine() { return lock_.Take(0); }
        void End() noexcept {
            if (!w_.correctionRunning_) return;
            busy_.End();
            w_.Tmr.SetEnabled(true);
            lock_.Release();
            w_.correctionRunning_ = false;
        }

    private:
        TVytFMain& w_;
        gui::BusyForm busy_;
        MachineLock lock_;
    } run(*this);
    auto refuse = [&run](bool condition, const std::wstring& text) {
        if (!condition) return false;
        run.End();
        return ReportIf(true, text, kNoTone, BoxKind::Information);
    };

    // One correction at a time on the machine: a second one, in another korekta, would judge
    // the program before the first one replaced it and then back up the new build over the
    // old program's only copy.
    if (refuse(!run.TakeMachine(), kAnotherCorrection)) return;

    // The path as the user sees it, read once, and its status now: a file chosen a moment
    // ago is judged by its own status, not the last tick's. Which file was judged, and in
    // which state, is recorded with it: it must be found so just before the backup.
    ProgFLL = Ed_PathExe.Text();
    const std::wstring program = ProgFLL;
    const std::optional<FileIdentity> judged = IdentityOf(program);
    RefreshStatus();
    if (refuse(IsBlank(program) || ProgAStt == stpBrak,
               L"Nieprawidłowo wskazany plik programu (.exe) !"))
        return;
    if (refuse(ProgAStt == stpRun, L"Wskazany Program nie może byc uruchomiony !")) return;
    if (ProgAStt == stpAKT) {
        WaitMs(500);
        const std::wstring name = ExtractFileName(program);
        const std::wstring local = TempFolder() + name;
        // The old copy in TEMP is removed before the fetch: it must not be the program.
        if (refuse(IsTheFileItself(local, program),
                   L"Wskazany plik programu " + program +
                       L" jest tym samym plikiem, do którego korekta pobiera nową wersję (" +
                       local +
                       L"): pobieranie usunęłoby program. Nic nie zostało zmienione."
                       L"\r\nWskaż program zainstalowany poza folderem TEMP."))
            return;
        // The lock of the TEMP copy is held until the copy has replaced the program, and let go
        // before any box: another korekta fetching into the same file waits meanwhile.
        MachineLock fileLock(FileLockName(kFileLockPrefix, local));
        TakeFileLock(fileLock, local, L"Program " + program + L" pozostał bez zmian.");
        if (EntryExists(local)) DeleteFileW(local.c_str());
        UnvFCFtp->Init_Ftp(kFtpHost, kFtpUser, kFtpPassword, false);
        UnvFCFtp->PlikFromFtp(kFirmFolder + CBx_Firm.Text() + L"/" + name, local, false);
        FileHandle fetched;
        HoldFetchedFile(fetched, local, program);
        CheckFetchedProgram(fetched, local, program);
        if (Signature.required) {
            const SignatureReading reading = ReadSignature(fetched.Get(), local);
            const SignatureDecision decision = DecideSignature(reading, Signature.pins);
            if (decision != SignatureDecision::Install) {
                // A build that may not run is not left where it could be started by hand.
                fetched.Close();
                DeleteFileW(local.c_str());
                fileLock.Release();
                RefreshStatus();
                throw EInOutError(SignatureRefusalText(decision, reading, local, program));
            }
        }

        // The backup first: without it nothing is replaced. The program is held open from
        // the check until its copy is made, so that nothing writes, renames or deletes it in
        // between: the backup holds exactly the file that was judged.
        const std::wstring backup = ChangeFileExt(program, L".esa");
        const auto noBackup = [&](const std::wstring& reason) {
            return EInOutError(L"Nie udało się utworzyć kopii zapasowej " + backup + L": " +
                               reason + L". Program " + program + L" pozostał bez zmian.");
        };
        bool changed = false, running = false;
        {
            const FileHandle held = HoldForReading(program);
            if (!held.Valid()) throw noBackup(LastErrorReason());
            const std::optional<FileIdentity> now = IdentityOfOpenFile(held.Get());
            changed = !judged || !now || !(*now == *judged);
            running = !changed && IsProcessRunning(name);
            if (!changed && !running && !CopyFileTo(program, backup, false))
                throw noBackup(LastErrorReason());
        }
        if (changed || running) {
            // Nothing was done; the user sees the program's status as it is now.
            fetched.Close();
            fileLock.Release();
            RefreshStatus();
            if (running) {
                refuse(true, L"Wskazany Program nie może byc uruchomiony !");
                return;
            }
            throw EInOutError(L"Plik programu " + program +
                              L" zmienił się w czasie korekty (zastąpiono go albo zmienił się "
                              L"jego rozmiar lub data zapisu). Nic nie zostało zmienione: kopii "
                              L"zapasowej nie utworzono, program i plik UpdateQV.exe pozostały bez "
                              L"zmian.\r\nSprawdź stan programu i naciśnij „START” ponownie.");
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
    }
    run.End();
    ShowInfo(L"Wykonano korektę adresu Serwera Aktualizacji !");
}

void TVytFMain::SBt_ZamClick() {
    Close();
}
