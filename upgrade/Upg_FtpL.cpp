/*
 * Shows a list window over its own FTP client, connected only for the length of one modal show.
 * Both entry points turn their input into plain credentials for ShowServer, which connects, shows
 * the window and then disconnects, whether the show ends normally or by an exception.
 */
#include "upgrade/Upg_FtpL.h"

#include <utility>

TUpgFFtpL* UpgFFtpL = nullptr;

TUpgFFtpL::TUpgFFtpL() {
    using namespace gui;
    Create(FormDesc{.caption = L"UpgFFtpL*",
                    .clientWidth = 169,
                    .clientHeight = 268,
                    .border = BorderStyle::Sizeable,
                    .minMaxButtons = true,
                    .color = Rgb(240, 240, 240)});
    LBx.Create(*this, {.bounds = {0, 0, 169, 239}, .align = Align::Top});

    SetUpDeployedClient(IdFTP1);
    IdFTP1.Passive = false;
}

void TUpgFFtpL::Run_Modul(std::wstring FldFtp, std::wstring FHst, std::wstring FUsr,
                          std::wstring FPss) {
    (void)FldFtp;
    ShowServer(UnscrambleCredentials(FHst, FUsr, FPss));
}

void TUpgFFtpL::RunOnDeployedServer(std::wstring FldFtp) {
    (void)FldFtp;
    ShowServer(DeployedCredentials());
}

void TUpgFFtpL::ShowServer(FtpCredentials plain) {
    IdFTP1.Username = std::move(plain.User);
    IdFTP1.Password = std::move(plain.Password);
    IdFTP1.Host = std::move(plain.Host);
    IdFTP1.Connect();
    try {
        ShowModal();
    } catch (...) {
        try {
            // A failing disconnect is swallowed so that the exception from the show, not the
            // disconnect's, reaches the caller.
            IdFTP1.Disconnect();
        } catch (...) {
        }
        throw;
    }
    IdFTP1.Disconnect();
}
