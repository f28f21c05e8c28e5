#include "app/Startup.h"

#include <windows.h>

#include <commctrl.h>

#include "app/Vyt_Main.h"
#include "ftp/Unv_CFtp.h"
#include "pack/Unv_MZip.h"
#include "upgrade/Unv_Upgr.h"
#include "upgrade/Upg_FtpL.h"
#include "upgrade/UpguQvx.h"
#include "util/Bleeper.h"
#include "util/DateTime.h"

wchar_t RegionalTimeSeparator() {
    wchar_t sep[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, sep, 8) > 0 && sep[0]) return sep[0];
    return L':';
}

void StartProgram(gui::Backend backend) {
    // The tone unit decides the platform family before the program's first step; reading its
    // flag keeps that unit, and so its decision, in every program that starts here.
    volatile bool nt = IsNtPlatform;
    (void)nt;
    FixFormatSettings(RegionalTimeSeparator());
    INITCOMMONCONTROLSEX icc{sizeof icc,
                             ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    gui::Application::Instance().SetBackend(backend);
    gui::InstallToolkitHooks();
}

void CreateWindowSet(gui::Application& app) {
    // The show event of the main window relies on every window existing.
    app.CreateForm(VytFMain);
    app.CreateForm(UpgFqvx);
    app.CreateForm(UnvFUpgr);
    app.CreateForm(UpgFFtpL);
    app.CreateForm(UnvFMZip);
    app.CreateForm(UnvFCFtp);
}
