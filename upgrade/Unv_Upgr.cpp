/*
 * Implements the upgrade manager. Each public operation pairs a server choice, either the
 * deployment's own server or one built from the caller's credentials, with one of three private
 * steps: List, Send or Fetch. Send packs the program into a cabinet through the global packing
 * window UnvFMZip, and only then selects the server and uploads through the global transfer window
 * UnvFCFtp. Fetch settles and checks the local folder, downloads, and unpacks a ".cab". Both
 * globals are dereferenced without checks, so they must exist before any operation runs.
 */
#include "upgrade/Unv_Upgr.h"

#include <windows.h>

#include <utility>

#include "ftp/FtpProtocol.h"
#include "ftp/Unv_CFtp.h"
#include "gui/Application.h"
#include "pack/Unv_MZip.h"
#include "util/Clock.h"
#include "util/Errors.h"
#include "util/FileSystem.h"
#include "util/Text.h"

// Starts null, and this file never assigns it.
TUnvFUpgr* UnvFUpgr = nullptr;

std::wstring ProgramFolder() {
    return ExtractFilePath(ProgramPath());
}

// Builds the fixed-size dialog and its two test buttons; the click handlers capture this, so they
// call back into this very form.
TUnvFUpgr::TUnvFUpgr() {
    using namespace gui;
    Create(FormDesc{.caption = L"  UPGRADE MANAGER*",
                    .clientWidth = 260,
                    .clientHeight = 104,
                    .border = BorderStyle::Dialog,
                    .color = Rgb(240, 240, 240),
                    .font = Font{L"Tahoma", 8, FontUnit::Points, false, Rgb(0, 0, 0)}});
    Heading.Create(*this, {.text = L"INSTALACJA NA FTP",
                           .left = 32,
                           .top = 8,
                           .width = 128,
                           .height = 18,
                           .autoSize = false,
                           .font = Font{L"Tahoma", 8, FontUnit::Points, true, Rgb(128, 128, 128)}});
    doFTP.Create(*this, {.caption = L"do FTP", .bounds = {152, 38, 87, 21}});
    zFTP.Create(*this, {.caption = L"z FTP", .bounds = {152, 65, 87, 19}});
    doFTP.OnClick = [this] { doFTPClick(); };
    zFTP.OnClick = [this] { zFTPClick(); };
}

namespace {

// Passed as a ServerChoice, so it runs only when a step reaches its transfer.
void UseDeployedServer() {
    UnvFCFtp->UseDeployedServer();
}

// The server whose scrambled credentials a caller brought.
std::function<void()> ScrambledServer(const std::wstring& host, const std::wstring& user,
                                      const std::wstring& password) {
    // Captures the three strings by reference, so the function must run while the caller's
    // arguments still live; each caller passes it straight into List, Send or Fetch within its own
    // call.
    return [&host, &user, &password] { UnvFCFtp->Init_Ftp(host, user, password, false); };
}

} // namespace

// The program and folder are moved into Send, which trims and edits its own copies.
void TUnvFUpgr::doFTP_QV(std::wstring PlkL, std::wstring KatF, std::wstring& PlikF) {
    Send(UseDeployedServer, std::move(PlkL), std::move(KatF), PlikF);
}

void TUnvFUpgr::zFTP_QV(std::wstring PlkF, std::wstring& PlikL) {
    Fetch(UseDeployedServer, PlkF, L"", PlikL);
}

void TUnvFUpgr::zFTP_QVArc(std::wstring PlkF, std::wstring KatL, std::wstring& PlikL) {
    Fetch(UseDeployedServer, PlkF, KatL, PlikL);
}

void TUnvFUpgr::ListzFTP_QV(std::wstring KatF, std::vector<std::wstring>& Lx) {
    List(UseDeployedServer, KatF, Lx);
}

void TUnvFUpgr::PobListFromFtp(std::wstring pFtpHost, std::wstring pFtpUser, std::wstring pFtpPass,
                               std::wstring pKatFtp, std::vector<std::wstring>& XPlik) {
    List(ScrambledServer(pFtpHost, pFtpUser, pFtpPass), pKatFtp, XPlik);
}

void TUnvFUpgr::WyslijToFtp(std::wstring pPlkExe, std::wstring pFtpKat, std::wstring pFtpHost,
                            std::wstring pFtpUser, std::wstring pFtpPass, std::wstring& FaPlik) {
    Send(ScrambledServer(pFtpHost, pFtpUser, pFtpPass), std::move(pPlkExe), std::move(pFtpKat),
         FaPlik);
}

void TUnvFUpgr::PobierzFromFtp(std::wstring pFtpPlk, std::wstring pKatUnc, std::wstring pFtpHost,
                               std::wstring pFtpUser, std::wstring pFtpPass, std::wstring& LcPlik) {
    Fetch(ScrambledServer(pFtpHost, pFtpUser, pFtpPass), pFtpPlk, pKatUnc, LcPlik);
}

// Selects the server first, because the listing uses whatever server UnvFCFtp was last set to.
void TUnvFUpgr::List(const ServerChoice& useServer, const std::wstring& folder,
                     std::vector<std::wstring>& names) {
    useServer();
    UnvFCFtp->ListFromFtp(folder, names);
}

// Example: program "C:\x\Dunvel.exe" and folder " /Upgrade/Dunvel " become folder
// "/Upgrade/Dunvel/", cabinet "C:\x\Dunvel.cab", and published "/Upgrade/Dunvel/Dunvel.cab". A
// blank folder becomes "/".
void TUnvFUpgr::Send(const ServerChoice& useServer, std::wstring program, std::wstring folder,
                     std::wstring& published) {
    folder = TrimSpaces(folder);
    if (folder.empty() || folder.back() != L'/') folder += L'/';
    const std::wstring cabinet = ChangeFileExt(program, L".cab");
    const std::wstring cabinetName = ExtractFileName(cabinet);
    {
        std::vector<std::wstring> files{program};
        const bool written = UnvFMZip->CCompres(files, cabinet);
        // A program that could not be packed (missing, unreadable) would leave an empty or
        // stale cabinet that the upload would publish over the server's good copy.
        if (!written || UnvFMZip->CCompr.LastError() != 0)
            throw EInOutError(L"Nie można spakować pliku " + program + L" do archiwum " + cabinet +
                              L" (błąd " + std::to_wstring(UnvFMZip->CCompr.LastError()) + L").");
    }
    // Runs only after a successful pack, so a packing failure throws before the transfer window's
    // server is touched.
    useServer();
    UnvFCFtp->PlikToFtp(cabinet, folder + cabinetName, false);
    published = folder + cabinetName;
}

// With a blank localFolder, the files go to a new "Update" folder with a compact timestamp in the
// executable's folder. Otherwise they go to the given folder, with a backslash added.
void TUnvFUpgr::Fetch(const ServerChoice& useServer, const std::wstring& remote,
                      const std::wstring& localFolder, std::wstring& local) {
    const std::wstring folderText =
        IsBlank(localFolder) ? ProgramFolder() + L"Update" + CompactTimestamp() : localFolder;
    const std::wstring folder = WithBackslash(ToShort(folderText));
    // The short form cuts after 255 characters and turns what code page 1250 lacks into "?":
    // the download and the unpacking must go to the very folder given, or nowhere.
    if (folder != FolderWithBackslash(folderText))
        throw EInOutError(L"Nie można pobrać pliku do folderu " + folderText +
                          L": jego nazwa ma więcej niż 255 znaków lub znaki spoza strony "
                          L"kodowej 1250.");
    // Only the last part of the remote path names the local file.
    const std::wstring fileName = RemoteFileName(remote);
    // One level only; a folder that cannot be made shows up when the download creates its file.
    if (!FolderExists(folder)) CreateDirectoryW(folder.c_str(), nullptr);
    useServer();
    UnvFCFtp->PlikFromFtp(remote, folder + fileName, false);
    std::wstring resultName;
    // The test uses a case-sensitive string comparison, so only a lower-case ".cab" extension is
    // unpacked; any other file is returned as downloaded.
    if (ExtractFileExt(fileName) == L".cab") {
        // Not unpacked whole: the packing window has shown why, so end silently.
        if (!UnvFMZip->DCompres(folder + fileName, folder, resultName)) throw EAbort();
    } else {
        resultName = folder + fileName;
    }
    // For a cabinet, this is the name DCompres reported, placed in the target folder. For any
    // other file, it is the downloaded file itself.
    local = folder + ExtractFileName(resultName);
}

// Publishes a fixed local program to a fixed remote folder on the deployment's server and shows
// the remote archive path.
void TUnvFUpgr::doFTPClick() {
    std::wstring result;
    doFTP_QV(L"c:\\dphXE\\Brondel\\Dunvel.exe", L"//Upgrade/Dunvel/", result);
    gui::ShowMessageBox(gui::MsgKind::Plain, result);
}

// Fetches a fixed cabinet into a new update folder and shows the local result path.
void TUnvFUpgr::zFTPClick() {
    std::wstring result;
    zFTP_QV(L"//Upgrade/Dunvel/Dunvel.cab", result);
    gui::ShowMessageBox(gui::MsgKind::Plain, result);
}
