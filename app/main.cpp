// The program's entry: the start-up, the six windows created hidden with the main window
// first, then the message loop until the main window closes.

#include <windows.h>

#include "app/Startup.h"
#include "gui/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    StartProgram(gui::Backend::Win32);
    gui::Application& app = gui::Application::Instance();
    int exitCode = 0;
    try {
        CreateWindowSet(app);
        app.Run();
    } catch (...) {
        app.HandleException(std::current_exception());
        exitCode = 1;
    }
    app.DestroyForms();
    return exitCode;
}
