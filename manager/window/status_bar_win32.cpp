#include "status_bar_win32.h"

#include <string>

#include "../resources/resource_ids.h"
#include "manager_views_win32.h"
#include "status_counts.h"
#include "window_texts.h"

const int StatusBarSplit = 250;
// Room beside a text in its part: the part's borders and margins.
const int StatusTextMargin = 12;

void CreateStatusBar(ManagerViews* views) {
    views->statusBar = CreateStatusWindowA(WS_CHILD | WS_VISIBLE, "", views->window, IDC_STATUS_BAR);
    int parts[2] = {StatusBarSplit, -1};
    SendMessageA(views->statusBar, SB_SETPARTS, 2, (LPARAM)parts);
}

// Part 0 as wide as its text needs, and never narrower than it starts, so
// that a long message ("12 passwords could not be read on this computer")
// is not cut; the counts take the rest.
static void FitFirstPart(const ManagerViews* views, const char* text) {
    HDC dc = GetDC(views->statusBar);
    if (dc == nullptr) return;
    HFONT font = (HFONT)SendMessageA(views->statusBar, WM_GETFONT, 0, 0);
    HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    SIZE size = {};
    GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(views->statusBar, dc);
    int parts[2] = {size.cx + StatusTextMargin > StatusBarSplit ? size.cx + StatusTextMargin : StatusBarSplit, -1};
    SendMessageA(views->statusBar, SB_SETPARTS, 2, (LPARAM)parts);
}

void SetStatusText(const ManagerViews* views, int part, const char* text) {
    if (text == nullptr) {
        part = 0;
        text = DefaultStatusText;
    }
    if (part == 0) FitFirstPart(views, text);
    SendMessageA(views->statusBar, SB_SETTEXTA, (WPARAM)part, (LPARAM)text);
}

void UpdateServerCounts(const ManagerViews* views, const ProxyCatalogue* catalogue) {
    std::string counts = ServerCountsText(catalogue->lists[catalogue->currentSlot]);
    SendMessageA(views->statusBar, SB_SETTEXTA, 1, (LPARAM)counts.c_str());
}
