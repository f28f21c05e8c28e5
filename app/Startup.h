#pragma once
// The program's start-up, one sequence for the program itself, its screen tests and the tools
// that run its windows or engines.

#include "gui/Application.h"

// The user's regional time separator; ":" when the setting cannot be read.
wchar_t RegionalTimeSeparator();

// Makes everything true that the windows and engines rely on before the first of them is
// made: the platform family of the tones is known; every date and time text has its fixed
// form ("YYYY-MM-DD", "hh:mm:ss" with the regional time separator), which later changes of
// the regional settings leave alone; the common controls' window classes exist; the toolkit
// runs on backend; and util's message boxes and message pumping go through the toolkit.
void StartProgram(gui::Backend backend);

// The six windows, created hidden, main window first, FTP transfer window last.
void CreateWindowSet(gui::Application& app);
