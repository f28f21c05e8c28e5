#include "util/UiHooks.h"

#include <windows.h>

#include <utility>

#include "util/FileSystem.h"

namespace {

UiHooks& Installed() {
    static UiHooks hooks;
    return hooks;
}

} // namespace

void InstallUiHooks(UiHooks hooks) {
    Installed() = std::move(hooks);
}

void ShowBox(BoxKind kind, const std::wstring& text) {
    if (Installed().showBox) {
        Installed().showBox(kind, text);
    } else {
        ShowPlatformBox(kind, text);
    }
}

void ProcessPendingMessages() {
    if (Installed().processMessages) Installed().processMessages();
}

std::wstring ProgramTitle() {
    const std::wstring path = ProgramPath();
    if (path.empty()) return L"korekta";
    std::size_t slash = path.find_last_of(L"\\/:");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
}

std::wstring BoxCaption(BoxKind kind) {
    switch (kind) {
    case BoxKind::Warning:
        return L"Ostrzeżenie";
    case BoxKind::Information:
        return L"Informacja";
    case BoxKind::Confirmation:
        return L"Potwierdzenie";
    case BoxKind::Error:
    case BoxKind::Plain:
        break;
    }
    return ProgramTitle();
}

void ShowPlatformBox(BoxKind kind, const std::wstring& text) {
    UINT icon = 0;
    switch (kind) {
    case BoxKind::Warning:
        icon = MB_ICONWARNING;
        break;
    case BoxKind::Error:
        icon = MB_ICONERROR;
        break;
    case BoxKind::Information:
        icon = MB_ICONINFORMATION;
        break;
    case BoxKind::Confirmation:
        icon = MB_ICONQUESTION;
        break;
    case BoxKind::Plain:
        break;
    }
    HWND owner = GetActiveWindow();
    // Above every window, another program's window that stays on top included (another
    // korekta's transfer window): a box answers what the user just did and must be read.
    // With an owner, MB_SYSTEMMODAL is MB_APPLMODAL with the box on top.
    UINT flags =
        MB_OK | icon | (owner ? MB_SYSTEMMODAL : MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST);
    MessageBoxW(owner, text.c_str(), BoxCaption(kind).c_str(), flags);
}
