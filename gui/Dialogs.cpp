/*
 * Runs three modal dialogs: a file-open picker, a folder picker and a one-line text prompt. Each
 * Execute first asks the application whether it is headless, and if so passes a description to
 * headless::detail::RunDialog and uses its answer in place of a window. Otherwise the open and
 * folder dialogs call the Win32 common dialog and the shell folder browser, and the prompt builds
 * a Form holding a label, an edit and two buttons. Each returns true only when the user confirmed;
 * the open and folder dialogs change fileName_ and folder_ only in that case.
 */
#include "gui/Dialogs.h"

#include <windows.h>

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "gui/Application.h"
#include "gui/Button.h"
#include "gui/Edit.h"
#include "gui/Form.h"
#include "gui/Headless.h"
#include "gui/Label.h"
#include "util/OwnedHandle.h"

namespace gui {

namespace {

bool Headless() {
    return Application::Instance().IsHeadless();
}

// "Name|pattern|..." in the double-NUL form the common dialog reads.
std::vector<wchar_t> NativeFilter(const std::wstring& filter) {
    std::vector<wchar_t> out;
    if (filter.empty()) {
        std::wstring all = L"*.*|*.*";
        return NativeFilter(all);
    }
    for (wchar_t c : filter)
        out.push_back(c == L'|' ? L'\0' : c);
    out.push_back(L'\0');
    out.push_back(L'\0');
    return out;
}

// An item list the shell allocated for the caller, freed with CoTaskMemFree.
struct TaskMemoryKind {
    using Value = PIDLIST_ABSOLUTE;
    static Value None() noexcept { return nullptr; }
    static bool Free(Value list) noexcept {
        CoTaskMemFree(list);
        return true;
    }
};
using TaskMemory = Owned<TaskMemoryKind>;

} // namespace

bool OpenFileDialog::Execute() {
    if (Headless()) {
        auto answer = headless::detail::RunDialog(
            {headless::DialogKind::OpenFile, desc_.title, L"", desc_.filter, desc_.initialDir});
        if (!answer) return false;
        fileName_ = *answer;
        return true;
    }
    std::vector<wchar_t> filter = NativeFilter(desc_.filter);
    // The buffer holds 32768 wide characters to leave room for long paths, and nMaxFile gets the
    // same count so the dialog writes only within it.
    std::vector<wchar_t> buffer(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = filter.data();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = desc_.initialDir.empty() ? nullptr : desc_.initialDir.c_str();
    ofn.lpstrTitle = desc_.title.empty() ? nullptr : desc_.title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLESIZING |
                (desc_.hideReadOnly ? OFN_HIDEREADONLY : 0);
    // Cancel or failure returns false and leaves fileName_ as it was.
    if (!GetOpenFileNameW(&ofn)) return false;
    fileName_ = buffer.data();
    return true;
}

bool FolderDialog::Execute() {
    if (Headless()) {
        auto answer = headless::detail::RunDialog(
            {headless::DialogKind::Folder, desc_.title, L"", L"", folder_});
        if (!answer) return false;
        folder_ = *answer;
        return true;
    }
    // The shell browser with the new dialog style needs COM on this thread. The result is kept so
    // that only a successful initialisation is balanced by CoUninitialize below.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::vector<wchar_t> name(MAX_PATH, L'\0');
    BROWSEINFOW bi{};
    bi.hwndOwner = GetActiveWindow();
    bi.pszDisplayName = name.data();
    bi.lpszTitle = desc_.title.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bool chosen = false;
    // TaskMemory frees the item list at the end of this if-statement, which comes before COM is
    // uninitialised.
    if (const TaskMemory pidl{SHBrowseForFolderW(&bi)}; pidl.Valid()) {
        std::vector<wchar_t> path(32768, L'\0');
        if (SHGetPathFromIDListEx(pidl.Get(), path.data(), static_cast<DWORD>(path.size()), 0)) {
            folder_ = path.data();
            chosen = true;
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return chosen;
}

bool InputDialog::Execute() {
    // The value is cleared first, so a cancelled or failed run leaves it empty.
    value_.clear();
    if (Headless()) {
        auto answer =
            headless::detail::RunDialog({headless::DialogKind::Input, caption, prompt, L"", L""});
        if (!answer) return false;
        // A headless answer is cut to maxLength here, matching the edit limit set below: with
        // maxLength 5, "abcdefg" becomes "abcde". Zero or less means no limit.
        value_ = maxLength > 0 && static_cast<int>(answer->size()) > maxLength
                     ? answer->substr(0, static_cast<std::size_t>(maxLength))
                     : *answer;
        return true;
    }
    Form form;
    form.Create(FormDesc{caption, 320, 106, BorderStyle::Dialog, true, false, true, true,
                         Rgb(240, 240, 240), Font{}});
    Label promptLabel;
    promptLabel.Create(form, LabelDesc{prompt, 10, 10});
    Edit field;
    field.Create(form, EditDesc{Rect{10, 30, 300, 21}});
    if (maxLength > 0 && field.NativeHandle())
        SendMessageW(static_cast<HWND>(field.NativeHandle()), EM_SETLIMITTEXT,
                     static_cast<WPARAM>(maxLength), 0);
    Button ok, cancel;
    ok.Create(form, ButtonDesc{L"OK", Rect{154, 68, 75, 25}});
    cancel.Create(form, ButtonDesc{L"Anuluj", Rect{235, 68, 75, 25}});
    // The handlers capture the stack form by reference. This holds because ShowModal returns
    // before the form and the buttons go out of scope.
    ok.OnClick = [&] { form.SetModalResult(ModalResult::Ok); };
    cancel.OnClick = [&] { form.SetModalResult(ModalResult::Cancel); };
    // Enter and Escape reuse the button handlers, so they close the form just as OK and Cancel do.
    form.OnEnterKey = ok.OnClick;
    form.OnEscapeKey = cancel.OnClick;
    form.SetActiveControl(&field);
    if (form.ShowModal() != ModalResult::Ok) return false;
    value_ = field.Text();
    return true;
}

} // namespace gui
