#pragma once
// Internal to the toolkit's Win32 side.

#include <windows.h>

#include "gui/Control.h"
#include "util/OwnedHandle.h"

namespace gui::detail {

// The window class of every custom-drawn component and container; its procedure hands
// messages to the component and reflects child notifications to the child component.
inline constexpr wchar_t kWindowClass[] = L"KorektaWindow";
void RegisterWindowClass();

inline HWND Hwnd(const Control& c) {
    return static_cast<HWND>(c.NativeHandle());
}
Control* ControlFromHwnd(HWND hwnd);
void BindControl(HWND hwnd, Control* control);

inline COLORREF Ref(Color c) {
    return RGB(c.r, c.g, c.b);
}
// Shared, cached GDI objects; never deleted before the program ends.
HFONT FontHandle(const Font& font, int dpi);
HBRUSH BrushFor(Color color);

// A GDI object made for one drawing (a pen), deleted with DeleteObject.
struct GdiObjectKind {
    using Value = HGDIOBJ;
    static Value None() noexcept { return nullptr; }
    static bool Free(Value object) noexcept { return DeleteObject(object) != FALSE; }
};
using GdiObject = Owned<GdiObjectKind>;

// A device context of GetDC, released with ReleaseDC to the window it came from.
struct WindowDcKind {
    struct Value {
        HWND window;
        HDC dc;
        bool operator==(const Value&) const = default;
    };
    static Value None() noexcept { return {nullptr, nullptr}; }
    static bool Free(Value v) noexcept { return ReleaseDC(v.window, v.dc) != 0; }
};
using WindowDc = Owned<WindowDcKind>;
// The device context of the window (nullptr: the screen); none when the system gives none.
inline WindowDc DcOf(HWND window) {
    HDC dc = GetDC(window);
    return dc ? WindowDc({window, dc}) : WindowDc();
}

int DpiForWindow(HWND hwnd);
BOOL AdjustRectForDpi(RECT* rect, DWORD style, DWORD exStyle, int dpi);

// A handler body run from a window procedure: never lets a failure out.
template <class F>
LRESULT Shielded(F&& f, LRESULT fallback = 0) noexcept;

// The paint of a custom-drawn component whose paint covers its whole client area: the
// background is never erased on its own (it would flash before the paint), and WM_PAINT
// runs draw(dc, client rectangle) between BeginPaint and EndPaint. Whether msg was either.
template <class Draw>
bool PaintWhole(const Control& c, unsigned msg, std::intptr_t& result, Draw&& draw) {
    if (msg == WM_ERASEBKGND) {
        result = 1;
        return true;
    }
    if (msg != WM_PAINT) return false;
    HWND h = Hwnd(c);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    draw(dc, r);
    EndPaint(h, &ps);
    result = 0;
    return true;
}

} // namespace gui::detail

#include "gui/Application.h"

template <class F>
LRESULT gui::detail::Shielded(F&& f, LRESULT fallback) noexcept {
    try {
        return f();
    } catch (...) {
        Application::Instance().HandleException(std::current_exception());
        return fallback;
    }
}
