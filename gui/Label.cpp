/*
 * Draws one line of text in a custom-painted window, optionally sized to fit that text, and turns
 * a left-button release into a click. Create stores the description and then calls FitToText,
 * which measures with the real font or estimates when there is no window.
 */
#include "gui/Label.h"

#include "gui/Application.h"
#include "gui/Native.h"

namespace gui {

void Label::Create(Control& parent, const LabelDesc& desc) {
    text_ = desc.text;
    autoSize_ = desc.autoSize;
    align_text_ = desc.align;
    font_ = desc.font;
    Attach(&parent, Rect{desc.left, desc.top, desc.width, desc.height});
    CreateNative(detail::kWindowClass, L"", 0);
    FitToText();
}

void Label::SetText(const std::wstring& text) {
    // An unchanged text skips both the measuring and the repaint.
    if (text == text_) return;
    text_ = text;
    FitToText();
    Invalidate();
}

void Label::SetTextColor(Color color) {
    // Starts from the effective font, so only the colour changes and the inherited face and size
    // are kept in font_.
    Font f = EffectiveFont();
    f.color = color;
    font_ = f;
    Invalidate();
}

void Label::Click() {
    if (EnabledWithParents() && OnClick) Guarded(OnClick);
}

void Label::FitToText() {
    if (!autoSize_) return;
    HWND h = detail::Hwnd(*this);
    if (!h) {
        // Headless: a rough measure, enough for layout checks.
        Font f = EffectiveFont();
        // Points become pixels at 96 per 72. For example, 9 points gives 12 px, so 10 characters
        // are 10*12*55/100 = 66 wide and 12+3+1 = 16 high.
        int px = f.unit == FontUnit::Pixels ? f.size : f.size * 96 / 72;
        bounds_.width = static_cast<int>(text_.size()) * px * 55 / 100;
        bounds_.height = px + px / 4 + 1;
        return;
    }
    RECT r{0, 0, 0, 0};
    {
        const detail::WindowDc owned = detail::DcOf(h);
        const HDC dc = owned.Get().dc;
        HGDIOBJ old = SelectObject(dc, detail::FontHandle(EffectiveFont(), Dpi()));
        // An empty text is measured as one space, so the label keeps the height of a line.
        std::wstring measured = text_.empty() ? L" " : text_;
        DrawTextW(dc, measured.c_str(), static_cast<int>(measured.size()), &r,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    }
    // DrawText measured in device pixels, and MulDiv brings the result back to 96-dpi units. For
    // example, 150 px at 144 dpi gives 100, and 1 is then added to the width.
    int dpi = Dpi();
    SetBounds(
        Rect{bounds_.left, bounds_.top, MulDiv(r.right, 96, dpi) + 1, MulDiv(r.bottom, 96, dpi)});
}

bool Label::OnNativeMessage(unsigned msg, std::uintptr_t, std::intptr_t, std::intptr_t& result) {
    const auto paint = [this](HDC dc, RECT r) {
        FillRect(dc, &r, detail::BrushFor(Background()));
        Font f = EffectiveFont();
        HGDIOBJ old = SelectObject(dc, detail::FontHandle(f, Dpi()));
        SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, enabled_ ? detail::Ref(f.color) : GetSysColor(COLOR_GRAYTEXT));
        UINT align = align_text_ == TextAlign::Center  ? DT_CENTER
                     : align_text_ == TextAlign::Right ? DT_RIGHT
                                                       : DT_LEFT;
        DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &r,
                  align | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    };
    if (detail::PaintWhole(*this, msg, result, paint)) return true;
    if (msg != WM_LBUTTONUP) return false;
    Click();
    result = 0;
    return true;
}

} // namespace gui
