/*
 * Implements the toolkit-drawn push button. Create records the caption, flatness, visibility and
 * font, attaches the button to its parent and creates a native window of the toolkit's class,
 * whose messages come to OnNativeMessage. The mouse messages keep hot_ (mouse over) and pressed_
 * (left button held) up to date, and the paint step reads both. A click fires when the left button
 * goes up inside the client area after going down on the button, or when Space or Return is
 * released.
 */
#include "gui/Button.h"

#include "gui/Application.h"
#include "gui/Native.h"

namespace gui {

void Button::Create(Control& parent, const ButtonDesc& desc) {
    caption_ = desc.caption;
    flat_ = desc.flat;
    visible_ = desc.visible;
    font_ = desc.font;
    Attach(&parent, desc.bounds);
    CreateNative(detail::kWindowClass, caption_, WS_TABSTOP);
}

void Button::SetCaption(const std::wstring& caption) {
    caption_ = caption;
    Invalidate();
}

void Button::Click() {
    // The button's own visibility, its enabled state and that of every ancestor must all hold;
    // with no OnClick nothing runs.
    if (visible_ && EnabledWithParents() && OnClick) Guarded(OnClick);
}

bool Button::OnNativeMessage(unsigned msg, std::uintptr_t wp, std::intptr_t lp,
                             std::intptr_t& result) {
    HWND h = detail::Hwnd(*this);
    // Non-flat buttons use a fixed grey face and hover gives light blue. The frame is left out
    // only for a flat button that is neither hovered nor pressed. Pressed text is shifted down and
    // right by one pixel, and the focus rectangle sits 3 scaled pixels inside the edge.
    const auto paint = [this, h](HDC dc, RECT r) {
        Color back = Background();
        if (!flat_) back = Rgb(225, 225, 225);
        if (hot_ && enabled_) back = flat_ ? Rgb(229, 241, 251) : Rgb(229, 241, 251);
        FillRect(dc, &r, detail::BrushFor(back));
        if (!flat_ || hot_ || pressed_) {
            HBRUSH frame = detail::BrushFor(hot_ ? Rgb(0, 120, 215) : Rgb(173, 173, 173));
            FrameRect(dc, &r, frame);
        }
        Font f = EffectiveFont();
        HGDIOBJ old = SelectObject(dc, detail::FontHandle(f, Dpi()));
        SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, enabled_ ? detail::Ref(f.color) : GetSysColor(COLOR_GRAYTEXT));
        if (pressed_) OffsetRect(&r, 1, 1);
        DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // Puts the previous font back into the DC, so the cached font handle is not left selected
        // there.
        SelectObject(dc, old);
        if (GetFocus() == h) {
            RECT fr = r;
            InflateRect(&fr, -Scale(3), -Scale(3));
            DrawFocusRect(dc, &fr);
        }
    };
    // When detail::PaintWhole handles the message, the paint step above has drawn the whole button
    // and nothing else runs.
    if (detail::PaintWhole(*this, msg, result, paint)) return true;
    switch (msg) {
    case WM_MOUSEMOVE:
        // hot_ guards the request, so TrackMouseEvent asks once per entry for the WM_MOUSELEAVE
        // that clears it.
        if (!hot_) {
            hot_ = true;
            TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
            TrackMouseEvent(&t);
            Invalidate();
        }
        return false;
    case WM_MOUSELEAVE:
        hot_ = false;
        // Clearing pressed_ here means a release that follows a leave does not click.
        pressed_ = false;
        Invalidate();
        return true;
    case WM_LBUTTONDOWN:
        pressed_ = true;
        // Capture sends the button-up to this window even when the mouse is released outside it.
        SetCapture(h);
        SetFocus(h);
        Invalidate();
        return true;
    case WM_LBUTTONUP: {
        bool wasPressed = pressed_;
        pressed_ = false;
        ReleaseCapture();
        Invalidate();
        // The short casts keep negative coordinates, which capture can deliver for a release left
        // of or above the button, so PtInRect rejects them.
        POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        RECT r;
        GetClientRect(h, &r);
        if (wasPressed && PtInRect(&r, p)) Click();
        return true;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate();
        return false;
    case WM_GETDLGCODE:
        // Tells the dialog navigation code to treat this window as a button.
        result = DLGC_BUTTON;
        return true;
    case WM_KEYUP:
        if (wp == VK_SPACE || wp == VK_RETURN) {
            Click();
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace gui
