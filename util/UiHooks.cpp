#include "util/UiHooks.h"

#include <windows.h>

#include <utility>

#include "util/FileSystem.h"

namespace {

UiHooks& Installed() {
    static UiHooks hooks;
    return hooks;
}

// A kind's icon and caption; no caption: the program's title.
struct BoxLook {
    UINT icon;
    const wchar_t* caption;
};

BoxLook LookOf(BoxKind kind) {
    switch (kind) {
    case BoxKind::Warning:
        return {MB_ICONWARNING, L"Ostrzeżenie"};
    case BoxKind::Error:
        return {MB_ICONERROR, nullptr};
    case BoxKind::Information:
        return {MB_ICONINFORMATION, L"Informacja"};
    case BoxKind::Confirmation:
        return {MB_ICONQUESTION, L"Potwierdzenie"};
    case BoxKind::Plain:
        break;
    }
    return {0, nullptr};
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
    const wchar_t* caption = LookOf(kind).caption;
    return caption ? caption : ProgramTitle();
}

void ShowPlatformBox(BoxKind kind, const std::wstring& text) {
    HWND owner = GetActiveWindow();
    // Above every window, another program's window that stays on top included (another
    // korekta's transfer window): a box answers what the user just did and must be read.
    // With an owner, MB_SYSTEMMODAL is MB_APPLMODAL with the box on top.
    UINT flags = MB_OK | LookOf(kind).icon |
                 (owner ? MB_SYSTEMMODAL : MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST);
    MessageBoxW(owner, text.c_str(), BoxCaption(kind).c_str(), flags);
}
