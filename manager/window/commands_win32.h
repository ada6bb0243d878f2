// The main window's commands: one table from command id to a small handler
// that takes the parts of the window it needs, and the context menus with
// their enabling rules.
#pragma once

#include <windows.h>

#include "../catalogue/proxy_catalogue.h"

struct MainWindow;
struct ManagerModels;
struct ManagerViews;

// Runs the command; 0 when the id is not in the table.
int RunCommand(MainWindow* main, int id);

// The context menu of a list (control id), with its items enabled or greyed
// as they would be shown now; null for a list without one.
HMENU PrepareContextMenu(MainWindow* main, int controlId);
void ShowContextMenu(MainWindow* main, int controlId);
// The "Move to Category" submenu: one entry per category, with its label.
void RebuildMoveMenu(const ManagerViews* views, const ProxyCatalogue* catalogue);

// A click on a column header of the shown server list.
void SortCurrentList(const ManagerViews* views, ManagerModels* models, int column);
