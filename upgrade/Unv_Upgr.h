#pragma once
// The upgrade manager's window: its operations are called directly; the window itself only
// carries two test buttons. Every operation chains the packing window and the FTP transfer
// window; a result parameter is written as the last step, so after a failure the caller's
// variable keeps its previous value.

#include <functional>
#include <string>
#include <vector>

#include "gui/Button.h"
#include "gui/Form.h"
#include "gui/Label.h"

// The folder of the program's own executable file, ending in "\".
std::wstring ProgramFolder();

class TUnvFUpgr : public gui::Form {
public:
    TUnvFUpgr();

    gui::Label Heading;
    gui::Button doFTP;
    gui::Button zFTP;

    // WyslijToFtp on the deployment's own server.
    void doFTP_QV(std::wstring PlkL, std::wstring KatF, std::wstring& PlikF);
    // PobierzFromFtp into a new update folder, from the deployment's own server.
    void zFTP_QV(std::wstring PlkF, std::wstring& PlikL);
    // PobierzFromFtp into the given local folder, from the deployment's own server.
    void zFTP_QVArc(std::wstring PlkF, std::wstring KatL, std::wstring& PlikL);
    // PobListFromFtp on the deployment's own server.
    void ListzFTP_QV(std::wstring KatF, std::vector<std::wstring>& Lx);

    // Appends the entry names of the remote folder to XPlik (not cleared first).
    void PobListFromFtp(std::wstring pFtpHost, std::wstring pFtpUser, std::wstring pFtpPass,
                        std::wstring pKatFtp, std::vector<std::wstring>& XPlik);
    // Packs pPlkExe into a cabinet beside it and uploads it into the remote folder; FaPlik
    // receives the remote archive path.
    void WyslijToFtp(std::wstring pPlkExe, std::wstring pFtpKat, std::wstring pFtpHost,
                     std::wstring pFtpUser, std::wstring pFtpPass, std::wstring& FaPlik);
    // Fetches the remote file into the local folder (a new "Update" + timestamp folder
    // beside the executable when blank) and unpacks a ".cab"; LcPlik receives the local
    // result path. A cabinet that does not unpack whole ends it with EAbort after the packing
    // window's error box; the downloaded archive stays.
    void PobierzFromFtp(std::wstring pFtpPlk, std::wstring pKatUnc, std::wstring pFtpHost,
                        std::wstring pFtpUser, std::wstring pFtpPass, std::wstring& LcPlik);

    void doFTPClick();
    void zFTPClick();

private:
    // Chooses the transfer window's server right before its transfer: the scrambled
    // credentials a caller brought, or the deployment's own server.
    using ServerChoice = std::function<void()>;
    void List(const ServerChoice& useServer, const std::wstring& folder,
              std::vector<std::wstring>& names);
    void Send(const ServerChoice& useServer, std::wstring program, std::wstring folder,
              std::wstring& published);
    void Fetch(const ServerChoice& useServer, const std::wstring& remote,
               const std::wstring& localFolder, std::wstring& local);
};

extern TUnvFUpgr* UnvFUpgr;
