#include "app/Vyt_Main.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "deploy/Deployment.h"
#include "ftp/FtpDeployment.h"
#include "ftp/Unv_CFtp.h"
#include "gui/Application.h"
#include "util/DateTime.h"
#include "util/FileSystem.h"
#include "util/MachineLock.h"
#include "util/Messages.h"
#include "util/Processes.h"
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

const std::wstring kFirmListPath = L"//Upgrade/Tavrin/firmy.txt";

// The lock of a correction: one at a time on the machine, in whichever korekta it runs.
const wchar_t* const kCorrectionLock = L"korekta.correction";

const std::wstring kAnotherCorrection =
    L"Na tym komputerze trwa już korekta w innym oknie programu korekta. Nic nie zostało "
    L"zmienione.\r\nPoczekaj, aż tamta korekta się zakończy, i naciśnij „START” ponownie.";

// The longest wait for another korekta's transfer into the same file: as long as one receive
// of a transfer may wait, so a transfer still moving ends first.
std::uint32_t TransferWaitMs() {
    const int ms = UnvFCFtp->IdFTP1.TransferTimeout;
    return static_cast<std::uint32_t>(ms > 0 ? ms : kDeployedDataTimeoutMs);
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
    MachineLock fileLock(FetchLockName(local));
    TakeFetchLock(fileLock, local, TransferWaitMs(),
                  L"Listy firm nie pobrano; zamknij korektę i uruchom ją ponownie.");
    if (EntryExists(local)) DeleteFileW(local.c_str());
    UnvFCFtp->UseDeployedServer();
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
    const auto refuse = [&run](const std::wstring& text) {
        run.End();
        ReportIf(true, text, kNoTone, BoxKind::Information);
    };

    // One correction at a time on the machine: a second one, in another korekta, would judge
    // the program before the first one replaced it and then back up the new build over the
    // old program's only copy.
    if (!run.TakeMachine()) return refuse(kAnotherCorrection);

    // The path as the user sees it, read once, and its status now: a file chosen a moment
    // ago is judged by its own status, not the last tick's. Which file was judged, and in
    // which state, is recorded with it: it must be found so just before the backup.
    ProgFLL = Ed_PathExe.Text();
    CorrectionRequest request{.program = ProgFLL,
                              .firm = CBx_Firm.Text(),
                              .judged = IdentityOf(ProgFLL),
                              .signature = Signature};
    RefreshStatus();
    request.status = ProgAStt;
    CorrectionActions actions;
    // The firm's build comes through the transfer window, from the deployment's own server.
    actions.fetch = [](const std::wstring& remote, const std::wstring& local) {
        UnvFCFtp->UseDeployedServer();
        UnvFCFtp->PlikFromFtp(remote, local, false);
    };
    actions.fetchLockWaitMs = TransferWaitMs();
    actions.nothingChanged = [this] { RefreshStatus(); };
    const CorrectionResult result = CorrectProgram(request, actions);
    if (result.outcome == CorrectionOutcome::Refused) return refuse(result.refusal);
    run.End();
    ShowInfo(L"Wykonano korektę adresu Serwera Aktualizacji !");
}

void TVytFMain::SBt_ZamClick() {
    Close();
}
