#include "status_bar_win32.h"

#include <string>

#include "../resources/resource_ids.h"
#include "manager_views_win32.h"
#include "status_counts.h"
#include "window_texts.h"

const int StatusBarSplit = 250;

void CreateStatusBar(ManagerViews* views) {
    views->statusBar = CreateStatusWindowA(WS_CHILD | WS_VISIBLE, "", views->window, IDC_STATUS_BAR);
    int parts[2] = {StatusBarSplit, -1};
    SendMessageA(views->statusBar, SB_SETPARTS, 2, (LPARAM)parts);
}

void SetStatusText(const ManagerViews* views, int part, const char* text) {
    if (text == nullptr) {
        part = 0;
        text = DefaultStatusText;
    }
    SendMessageA(views->statusBar, SB_SETTEXTA, (WPARAM)part, (LPARAM)text);
}

void UpdateServerCounts(const ManagerViews* views, const ProxyCatalogue* catalogue) {
    std::string counts = ServerCountsText(catalogue->lists[catalogue->currentSlot]);
    SendMessageA(views->statusBar, SB_SETTEXTA, 1, (LPARAM)counts.c_str());
}
