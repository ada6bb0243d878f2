// The main window's layout on the screen: the lists and captions placed
// after every size change, the window kept usable, and the splitter drags.
// The arithmetic is in layout.h.
#pragma once

#include <windows.h>

#include "../catalogue/proxy_catalogue.h"
#include "layout.h"

struct ManagerViews;

enum SplitterDragState { SplitterIdle = 0, DraggingHorizontal = 2, DraggingVertical = 3 };

Box ToBox(const RECT& rect);
RECT ToRect(const Box& box);
// A child window's rectangle in its parent's client coordinates.
Box ChildBox(HWND parent, HWND child);
void MoveChild(HWND child, const Box& box);
// The bars' client positions held where a drag could put them in the
// window as it is now.
void HoldSplitters(HWND window, int* top, int* left);

// Places the captions and lists (the catalogue's current server list the
// one shown) after the window's size or a bar changed.
void LayOutWindow(ManagerViews* views, const ProxyCatalogue* catalogue);
// A splitter drag: started by the mouse on a bar, followed and ended on the
// window's timer while the left button is down.
void StartSplitterDrag(ManagerViews* views, unsigned keyState, int x, int y);
void FollowSplitterDrag(ManagerViews* views, const ProxyCatalogue* catalogue);
