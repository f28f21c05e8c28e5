/*
 * Paints a drawing of filled polygons. It is scaled to the client area when stretching, or to the
 * DPI otherwise, and can be centred.
 */
#include "gui/Picture.h"

#include "gui/Native.h"

namespace gui {

void Picture::Create(Control& parent, const PictureDesc& desc) {
    drawing_ = desc.drawing;
    stretch_ = desc.stretch;
    center_ = desc.center;
    Attach(&parent, desc.bounds);
    CreateNative(detail::kWindowClass, L"", 0);
}

bool Picture::OnNativeMessage(unsigned msg, std::uintptr_t, std::intptr_t, std::intptr_t& result) {
    return detail::PaintWhole(*this, msg, result, [this](HDC dc, RECT r) {
        FillRect(dc, &r, detail::BrushFor(Background()));
        int fw = r.right, fh = r.bottom;
        int w = stretch_ ? fw : Scale(drawing_.width);
        int hgt = stretch_ ? fh : Scale(drawing_.height);
        // Centring splits the spare room: a 300 px client and a 200 px drawing give an offset of
        // 50.
        int ox = center_ ? (fw - w) / 2 : 0, oy = center_ ? (fh - hgt) / 2 : 0;
        for (const Shape& s : drawing_.shapes) {
            std::vector<POINT> pts;
            pts.reserve(s.points.size());
            for (const Point& p : s.points)
                pts.push_back(POINT{ox + MulDiv(p.x, w, drawing_.width),
                                    oy + MulDiv(p.y, hgt, drawing_.height)});
            const detail::GdiObject pen(CreatePen(PS_SOLID, 1, detail::Ref(s.outline)));
            HGDIOBJ oldPen = SelectObject(dc, pen.Get());
            HGDIOBJ oldBrush = SelectObject(dc, detail::BrushFor(s.fill));
            Polygon(dc, pts.data(), static_cast<int>(pts.size()));
            // The old objects are selected back before the pen's owner deletes it at the end of
            // the iteration.
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
        }
    });
}

} // namespace gui
