// The manager's views: the main window's controls, menus, images and
// cursors, and what the window's drawing follows (the tray icon's record,
// a splitter being dragged, a hidden start). The window thread's alone.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "../catalogue/proxy_catalogue.h"
#include "list_views_win32.h"

// One owner-data list per category slot.
const int ServerListCount = CategorySlotCount;

struct ManagerViews {
    HINSTANCE instance;
    HWND window;
    HWND categoryList;
    HWND portList;
    HWND serverTemplate;  // the template's list, hidden: the server lists are made from it
    HWND statusBar;
    HWND serverLists[ServerListCount];
    HMENU serverMenu;
    HMENU portMenu;
    HMENU trayMenu;
    HMENU categoryMenu;
    HFONT captionFont;
    HIMAGELIST statusImages;
    HIMAGELIST categoryImages;
    HCURSOR northSouthCursor;
    HCURSOR westEastCursor;
    int splitterDrag;             // SplitterIdle, or the bar being dragged
    int startHidden;              // the window stays invisible until Show Manager
    NOTIFYICONDATAA trayRecord;   // filled when the icon is first added
    CatalogueView catalogueView;  // the server lists and the category list follow the catalogue
    PortListView portView;        // the port list follows the mapped ports
};
