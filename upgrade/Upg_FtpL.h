#pragma once
// The FTP folder list window: a list box over a logged-in FTP connection of its own, open
// only while the window is shown.

#include <string>

#include "ftp/FtpDeployment.h"
#include "gui/Form.h"
#include "gui/ListBox.h"

class TUpgFFtpL : public gui::Form {
public:
    TUpgFFtpL();

    gui::ListBox LBx;
    // The window's own client: active mode, no progress events.
    FtpClient IdFTP1;

    // Unscrambles the credentials, connects and logs in, shows the window modally and
    // disconnects when the show ends, on every path. A failure to connect or log in passes
    // to the caller and the window is not shown. FldFtp has no effect.
    void Run_Modul(std::wstring FldFtp, std::wstring FHst, std::wstring FUsr, std::wstring FPss);
    // Run_Modul on the deployment's own server.
    void RunOnDeployedServer(std::wstring FldFtp);

private:
    void ShowServer(FtpCredentials plain);
};

extern TUpgFFtpL* UpgFFtpL;
