#pragma once
// util lies below the window toolkit, so what util needs of it (the modal boxes of ReportIf
// and ShowInfo, the message pumping while a long tone plays) goes through these hooks, which
// start-up installs (gui::InstallToolkitHooks). Without them a box is the platform's own
// modal box, with the toolkit's icons and captions, and pumping does nothing: a long tone then
// only waits.

#include <cstdint>
#include <functional>
#include <string>

// The five kinds of modal message box; the values are the system's box kind codes.
enum class BoxKind : std::uint8_t {
    Warning = 0,
    Error = 1,
    Information = 2,
    Confirmation = 3,
    Plain = 4
};

struct UiHooks {
    std::function<void(BoxKind kind, const std::wstring& text)> showBox;
    std::function<void()> processMessages;
};

// Replaces both hooks; an empty function brings back its default.
void InstallUiHooks(UiHooks hooks);

// A modal box with the one button OK, through the installed hook.
void ShowBox(BoxKind kind, const std::wstring& text);
// Runs the pending window messages through the installed hook.
void ProcessPendingMessages();

// The executable's file name without its extension; "korekta" when it cannot be had.
std::wstring ProgramTitle();
// The caption of a box: ProgramTitle() for Error and Plain boxes, a Polish caption of the kind
// otherwise.
std::wstring BoxCaption(BoxKind kind);
// MessageBoxW with the kind's icon and caption, above every window.
void ShowPlatformBox(BoxKind kind, const std::wstring& text);
