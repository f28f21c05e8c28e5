/*
 * Implements the application singleton: it owns the forms made through CreateForm, runs the Win32
 * message loop (or, headless, drains a queue of posted work) and turns failures into message
 * boxes. Posted work waits in one process-wide deque. Under Win32 each Post also posts one
 * kRunPostedMessage to a hidden message-only window, and that window's procedure runs one queued
 * item per message, so items run in the order they were posted. Failures from posted work, and
 * from any Guarded call, reach HandleException, which gets the text from FailureText and shows an
 * error box unless the failure was an EAbort.
 */
#include "gui/Application.h"

#include <windows.h>

#include <deque>

#include "gui/Form.h"
#include "gui/Headless.h"
#include "gui/Win32Loop.h"
#include "util/Errors.h"
#include "util/UiHooks.h"
#include "util/Utf8.h"

namespace gui {

namespace {

// Posted work waits here until the loop (Win32: a message to the work window) runs it.
std::deque<std::function<void()>>& PostedWork() {
    // A function-local static, so the queue exists on its first use from any caller.
    static std::deque<std::function<void()>> work;
    return work;
}

// WM_APP and above is the range Win32 leaves to applications, so this cannot clash with a system
// message.
constexpr UINT kRunPostedMessage = WM_APP + 1;

LRESULT CALLBACK WorkWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunPostedMessage) {
        if (!PostedWork().empty()) {
            // The item is moved out and popped before it runs, so work that posts more work or
            // pumps messages finds the queue already consistent.
            auto work = std::move(PostedWork().front());
            PostedWork().pop_front();
            Guarded(work);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND WorkWindow() {
    // Built once on first use; HWND_MESSAGE makes a message-only window that is never shown and
    // only receives messages.
    static HWND hwnd = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = WorkWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KorektaWork";
        RegisterClassW(&wc);
        return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
    }();
    return hwnd;
}

// Rethrows the failure to sort it by type, with EAbort tested first. For an EAbort only the silent
// flag matters; its returned text is never shown. A std::exception with an empty what() also falls
// through to the generic text.
std::wstring FailureText(std::exception_ptr failure, bool& silent) {
    silent = false;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        silent = true;
    } catch (const Error& e) {
        return e.Message();
    } catch (const std::exception& e) {
        std::wstring text = FromUtf8(e.what());
        if (!text.empty()) return text;
    } catch (...) {
    }
    return L"Wystąpił nieoczekiwany błąd programu.";
}

} // namespace

Application::Application() = default;

// Forms still owned at exit die with the application object.
Application::~Application() = default;

void Application::Adopt(std::unique_ptr<Form> form, std::function<void()> clearInstance) {
    // The first adopted form becomes the main form unless SetMainForm already chose one.
    if (!mainForm_) mainForm_ = form.get();
    forms_.push_back(Owned{std::move(form), std::move(clearInstance)});
}

std::vector<Form*> Application::Forms() const {
    std::vector<Form*> out;
    for (const Owned& owned : forms_)
        out.push_back(owned.form.get());
    return out;
}

void Application::Run() {
    terminated_ = false;
    if (!mainForm_) return;
    mainForm_->Show();
    if (IsHeadless()) {
        ProcessMessages();
        return;
    }
    MSG msg;
    // terminated_ is only looked at after a message has been dispatched; GetMessageW returns 0 on
    // WM_QUIT and -1 on failure, and both end the loop.
    while (!terminated_) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) break;
        detail::DispatchLoopMessage(msg);
    }
}

void Application::Terminate() {
    terminated_ = true;
    // The quit message wakes GetMessageW even when the queue is idle; otherwise Run would wait for
    // an unrelated message.
    if (!IsHeadless()) PostQuitMessage(0);
}

void Application::DestroyForms() {
    while (!forms_.empty()) {
        // The entry leaves the vector before its form is destroyed, and the instance global is
        // cleared only after the form is gone.
        Owned owned = std::move(forms_.back());
        forms_.pop_back();
        owned.form.reset();
        if (owned.clearInstance) owned.clearInstance();
    }
}

void Application::FormDestroyed(Form* form) noexcept {
    if (mainForm_ == form) mainForm_ = nullptr;
}

Application& Application::Instance() {
    static Application app;
    return app;
}

void Application::SetBackend(Backend backend) {
    backend_ = backend;
}

std::wstring Application::Title() const {
    return ProgramTitle();
}

void Application::HandleException(std::exception_ptr failure) noexcept {
    try {
        bool silent = false;
        std::wstring text = FailureText(failure, silent);
        // For a silent abort no box is shown at all.
        if (!silent) ShowMessageBox(MsgKind::Error, text);
    } catch (...) {
        // A failure while reporting a failure has nowhere left to go.
    }
}

void Application::ProcessMessages() {
    if (IsHeadless()) {
        // Work posted by the work itself runs in the same call.
        while (!PostedWork().empty()) {
            auto work = std::move(PostedWork().front());
            PostedWork().pop_front();
            Guarded(work);
        }
        return;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The loop that waits for the quit message must still see it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        detail::DispatchLoopMessage(msg);
    }
}

void Application::Post(std::function<void()> work) {
    PostedWork().push_back(std::move(work));
    // Exactly one message per queued item, which keeps the queue and the work window's messages in
    // step.
    if (!IsHeadless()) PostMessageW(WorkWindow(), kRunPostedMessage, 0, 0);
}

std::wstring MessageBoxCaption(MsgKind kind) {
    return BoxCaption(kind);
}

void ShowMessageBox(MsgKind kind, const std::wstring& text) {
    if (Application::Instance().IsHeadless()) {
        // Headless boxes are only recorded, together with their caption, so tests can inspect them
        // without a modal wait.
        headless::detail::RecordBox({kind, MessageBoxCaption(kind), text});
        return;
    }
    ShowPlatformBox(kind, text);
}

void InstallToolkitHooks() {
    InstallUiHooks({.showBox = ShowMessageBox,
                    .processMessages = [] { Application::Instance().ProcessMessages(); }});
}

} // namespace gui
