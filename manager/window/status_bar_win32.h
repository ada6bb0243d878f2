// The main window's status bar: activity text in part 0, the shown list's
// server counts in part 1.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "../catalogue/proxy_catalogue.h"

struct ManagerViews;

void CreateStatusBar(ManagerViews* views);
// Without a text, part 0 shows the default text, whatever part was asked for.
void SetStatusText(const ManagerViews* views, int part, const char* text);
// The counts of the catalogue's current list.
void UpdateServerCounts(const ManagerViews* views, const ProxyCatalogue* catalogue);
