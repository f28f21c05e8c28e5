/*
 * Shows a position between a minimum and a maximum as a filled bar painted in its own window. The
 * setters clamp the position into the range and repaint. Setting one limit so that it crosses the
 * other throws ERangeError.
 */
#include "gui/ProgressBar.h"

#include <climits>
#include <cstdio>

#include "gui/Native.h"
#include "util/Errors.h"

namespace gui {

namespace {

std::wstring RangeText(long long low, long long high) {
    wchar_t buf[96];
    std::swprintf(buf, 96, L"Value must be between %lld and %lld", low, high);
    return buf;
}

int PercentOf(int min, int max, int pos) {
    // An empty range reads as 0 percent. The 64-bit arithmetic keeps differences between extreme
    // int limits from overflowing. For example, 50 in 0..200 gives 25.
    if (max == min) return 0;
    return static_cast<int>((static_cast<long long>(pos) - min) * 100 /
                            (static_cast<long long>(max) - min));
}

} // namespace

void ProgressBar::Create(Control& parent, const ProgressBarDesc& desc) {
    min_ = desc.minimum;
    max_ = desc.maximum < desc.minimum ? desc.minimum : desc.maximum;
    pos_ = desc.position < min_ ? min_ : desc.position > max_ ? max_ : desc.position;
    barColor_ = desc.barColor;
    backColor_ = desc.backColor;
    border_ = desc.border;
    Attach(&parent, desc.bounds);
    CreateNative(detail::kWindowClass, L"", 0, border_ ? WS_EX_STATICEDGE : 0);
}

int ProgressBar::Percent() const {
    return PercentOf(min_, max_, pos_);
}

void ProgressBar::SetPosition(int value) {
    if (value < min_) value = min_;
    if (value > max_) value = max_;
    int before = Percent();
    pos_ = value;
    // Repaints only when the whole percent changes. In 0..1000, moving from 10 to 11 stays at 1
    // percent, so nothing is painted.
    if (Percent() != before) Repaint();
}

void ProgressBar::SetMaximum(int value) {
    if (value == max_) return;
    // The largest minimum an int can be below keeps the sum from overflowing.
    if (value < min_) throw ERangeError(RangeText(static_cast<long long>(min_) + 1, INT_MAX));
    max_ = value;
    if (pos_ > max_) pos_ = max_;
    Repaint();
}

void ProgressBar::SetMinimum(int value) {
    if (value == min_) return;
    if (value > max_) throw ERangeError(RangeText(INT_MIN, static_cast<long long>(max_) - 1));
    min_ = value;
    if (pos_ < min_) pos_ = min_;
    Repaint();
}

void ProgressBar::Repaint() {
    // The counter is incremented even when there is no window.
    ++repaints_;
    if (HWND h = detail::Hwnd(*this)) {
        // FALSE keeps the background, which the paint covers fully. UpdateWindow then paints at
        // once instead of waiting for the message queue.
        InvalidateRect(h, nullptr, FALSE);
        UpdateWindow(h);
    }
}

bool ProgressBar::OnNativeMessage(unsigned msg, std::uintptr_t, std::intptr_t,
                                  std::intptr_t& result) {
    return detail::PaintWhole(*this, msg, result, [this](HDC dc, RECT r) {
        long long span = static_cast<long long>(max_) - min_;
        int filled =
            span > 0 ? static_cast<int>((static_cast<long long>(pos_) - min_) * r.right / span) : 0;
        RECT bar{0, 0, filled, r.bottom};
        RECT rest{filled, 0, r.right, r.bottom};
        FillRect(dc, &bar, detail::BrushFor(barColor_));
        FillRect(dc, &rest, detail::BrushFor(backColor_));
    });
}

} // namespace gui
