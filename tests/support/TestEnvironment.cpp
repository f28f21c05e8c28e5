/*
 * Puts the application on its headless backend, installs the toolkit hooks, then fixes format
 * settings.
 */
#include "TestEnvironment.h"

#include "gui/Application.h"
#include "util/DateTime.h"

void PrepareTestEnvironment() {
    gui::Application::Instance().SetBackend(gui::Backend::Headless);
    gui::InstallToolkitHooks();
    FixFormatSettings(L':');
}
