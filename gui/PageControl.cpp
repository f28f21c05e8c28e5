/*
 * Wraps the Win32 tab control as a set of TabSheet pages, of which only the active one is shown. A
 * page joins through AddPage in TabSheet::Create and leaves through RemovePage in its destructor.
 * The state is active_ together with each page's tabVisible_ flag. RebuildTabs turns that state
 * into tab items, and ShowActive then sizes every page to the display area and shows only the
 * active one. When the user selects a tab, TCN_SELCHANGE reads back the page pointer stored in the
 * item and raises OnChange.
 */
#include "gui/PageControl.h"

#include "gui/Native.h"

#include <commctrl.h>

#include <algorithm>

#include "gui/Application.h"

namespace gui {

void PageControl::Create(Control& parent, const PageControlDesc& desc) {
    font_ = desc.font;
    Attach(&parent, desc.bounds, desc.align);
    CreateNative(WC_TABCONTROLW, L"",
                 WS_TABSTOP | WS_CLIPCHILDREN | (desc.buttonTabs ? TCS_BUTTONS : 0),
                 WS_EX_CONTROLPARENT);
}

Rect PageControl::PageBounds() const {
    HWND h = detail::Hwnd(*this);
    // Without a window the area is a fixed inset of the bounds. A 200 by 100 control gives {4, 24,
    // 192, 72}, and the height is never negative.
    if (!h) return Rect{4, 24, bounds_.width - 8, std::max(0, bounds_.height - 28)};
    RECT r;
    GetClientRect(h, &r);
    // TCM_ADJUSTRECT with FALSE: the display area inside the tab control's window rectangle.
    SendMessageW(h, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    int dpi = Dpi();
    return Rect{MulDiv(r.left, 96, dpi), MulDiv(r.top, 96, dpi), MulDiv(r.right - r.left, 96, dpi),
                MulDiv(r.bottom - r.top, 96, dpi)};
}

int PageControl::PageAreaHeight() const {
    return PageBounds().height;
}

std::vector<TabSheet*> PageControl::VisibleTabs() const {
    std::vector<TabSheet*> out;
    for (TabSheet* p : pages_)
        if (p->tabVisible_) out.push_back(p);
    return out;
}

void PageControl::AddPage(TabSheet* page) {
    pages_.push_back(page);
    // The first page added becomes active.
    if (!active_) active_ = page;
    RebuildTabs();
}

void PageControl::RemovePage(TabSheet* page) {
    pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
    // The fallback is the first page in order, whether or not its tab is visible.
    if (active_ == page) active_ = pages_.empty() ? nullptr : pages_.front();
    RebuildTabs();
}

void PageControl::SetActivePage(TabSheet* page) {
    // A page not held by this control is ignored. nullptr is accepted and leaves no page active,
    // and OnChange is not raised here.
    if (page && std::find(pages_.begin(), pages_.end(), page) == pages_.end()) return;
    active_ = page;
    RebuildTabs();
}

void PageControl::SelectTab(TabSheet& page) {
    if (!page.tabVisible_ || !page.Enabled() || !EnabledWithParents()) return;
    if (active_ == &page) return;
    SetActivePage(&page);
    if (OnChange) Guarded(OnChange);
}

void PageControl::RebuildTabs() {
    HWND h = detail::Hwnd(*this);
    if (h) {
        // Deleting and inserting items can send selection notifications, and rebuilding_ makes
        // OnNotification ignore them.
        rebuilding_ = true;
        TabCtrl_DeleteAllItems(h);
        int i = 0, sel = -1;
        for (TabSheet* p : VisibleTabs()) {
            TCITEMW item{};
            item.mask = TCIF_TEXT | TCIF_PARAM;
            item.pszText = const_cast<wchar_t*>(p->caption_.c_str());
            // TCN_SELCHANGE reads this page pointer back from lParam.
            item.lParam = reinterpret_cast<LPARAM>(p);
            TabCtrl_InsertItem(h, i, &item);
            if (p == active_) sel = i;
            ++i;
        }
        // When the active page's tab is hidden, or no page is active, no tab is selected.
        if (sel >= 0) TabCtrl_SetCurSel(h, sel);
        rebuilding_ = false;
    }
    ShowActive();
}

void PageControl::ShowActive() {
    Rect area = PageBounds();
    for (TabSheet* p : pages_) {
        // Bounds are set only when they differ from the display area.
        if (!(p->bounds_ == area)) p->SetBounds(area);
        p->Control::SetVisible(p == active_);
    }
}

void PageControl::ApplyDpi() {
    Control::ApplyDpi();
    // The display area in 96-dpi units can change with the DPI, so the pages are laid out again.
    ShowActive();
}

bool PageControl::OnNotification(unsigned msg, unsigned code, std::uintptr_t, std::intptr_t,
                                 std::intptr_t& result) {
    if (msg != WM_NOTIFY || rebuilding_) return false;
    HWND h = detail::Hwnd(*this);
    if (code == static_cast<unsigned>(TCN_SELCHANGE)) {
        int sel = TabCtrl_GetCurSel(h);
        TCITEMW item{};
        item.mask = TCIF_PARAM;
        if (sel >= 0 && TabCtrl_GetItem(h, sel, &item)) {
            auto* page = reinterpret_cast<TabSheet*>(item.lParam);
            active_ = page;
            ShowActive();
            if (OnChange) Guarded(OnChange);
        }
        result = 0;
        return true;
    }
    if (code == static_cast<unsigned>(TCN_SELCHANGING)) {
        // A result of 0 lets the selection change go ahead.
        result = 0;
        return true;
    }
    return false;
}

TabSheet::~TabSheet() {
    // Unregisters the sheet, so the control keeps no pointer to a destroyed sheet.
    if (owner_) owner_->RemovePage(this);
}

void TabSheet::Create(PageControl& owner, const TabSheetDesc& desc) {
    owner_ = &owner;
    caption_ = desc.caption;
    // The sheet starts hidden. ShowActive, run through AddPage, shows it only if it is the active
    // page.
    visible_ = false;
    Attach(&owner, owner.PageBounds());
    CreateNative(detail::kWindowClass, L"", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
    owner.AddPage(this);
}

void TabSheet::SetTabVisible(bool visible) {
    if (visible == tabVisible_) return;
    tabVisible_ = visible;
    if (owner_) {
        if (!visible && owner_->active_ == this) {
            // Hiding the active tab moves activity to the first page whose tab is still visible.
            auto tabs = owner_->VisibleTabs();
            owner_->active_ = tabs.empty() ? nullptr : tabs.front();
        }
        owner_->RebuildTabs();
    }
}

void TabSheet::SetEnabled(bool enabled) {
    Control::SetEnabled(enabled);
}

bool TabSheet::OnNativeMessage(unsigned msg, std::uintptr_t wp, std::intptr_t,
                               std::intptr_t& result) {
    if (msg != WM_ERASEBKGND) return false;
    RECT r;
    GetClientRect(detail::Hwnd(*this), &r);
    FillRect(reinterpret_cast<HDC>(wp), &r, detail::BrushFor(Background()));
    // A result of 1 tells the system the background was erased.
    result = 1;
    return true;
}

} // namespace gui
