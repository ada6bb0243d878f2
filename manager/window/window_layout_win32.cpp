/*
 * Places the main window's children by the arithmetic of LayOut and runs the splitter drags.
 * LayOutWindow first corrects the window's own rectangle and pulls the bars back inside it. It
 * then reads the client area, the status bar and the children's boxes into a LayoutInput, moves
 * each child to LayOut's result, and repaints once. A drag starts in StartSplitterDrag on a press
 * over a bar, which sets views->splitterDrag and a window timer. On each tick FollowSplitterDrag
 * moves that bar to the cursor; once the left button is up, it clears the state, stops the timer
 * and lays the window out again.
 */
#include "window_layout_win32.h"

#include <cstring>

#include "../resources/resource_ids.h"
#include "list_views_win32.h"
#include "manager_views_win32.h"

Box ToBox(const RECT& rect) { return Box{rect.left, rect.top, rect.right, rect.bottom}; }
RECT ToRect(const Box& box) { return RECT{box.left, box.top, box.right, box.bottom}; }

Box ChildBox(HWND parent, HWND child) {
    RECT rect;
    GetWindowRect(child, &rect);
    // A RECT is two POINTs, so mapping two points from the screen (nullptr) turns both corners
    // into the parent's client coordinates.
    MapWindowPoints(nullptr, parent, (POINT*)&rect, 2);
    return ToBox(rect);
}

void MoveChild(HWND child, const Box& box) {
    MoveWindow(child, box.left, box.top, Width(box), Height(box), TRUE);
}

static void CorrectWindowRect(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    Box now = ToBox(rect);
    Box corrected = CorrectWindow(now);
    // A top-level window's rectangle is in screen coordinates, which is what MoveChild gets here.
    // The window is moved only when CorrectWindow changed one of the four fields, so a window
    // already in place gets no move.
    if (std::memcmp(&now, &corrected, sizeof now) != 0) MoveChild(window, corrected);
}

// The bars' client positions held where a drag could put them in the
// window as it is now.
void HoldSplitters(HWND window, int* top, int* left) {
    RECT rect;
    GetWindowRect(window, &rect);
    // The client area's origin on the screen is passed with the window's screen box, so the held
    // positions come back in client coordinates.
    POINT client = {0, 0};
    ClientToScreen(window, &client);
    *top = HeldSplitterTop(*top, ToBox(rect), client.y);
    *left = HeldSplitterLeft(*left, ToBox(rect), client.x);
}

static void MoveBar(HWND bar, int x, int y) {
    // Only the position changes, and nothing is drawn; the final layout repaints everything.
    SetWindowPos(bar, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// A bar left beyond the window by a stored value or by a window made
// smaller moves back in, keeping its size.
static void KeepSplittersInWindow(HWND window) {
    HWND horizontal = GetDlgItem(window, IDC_SPLITTER_TOP);
    HWND vertical = GetDlgItem(window, IDC_SPLITTER_LEFT);
    Box h = ChildBox(window, horizontal);
    Box v = ChildBox(window, vertical);
    int top = h.top, left = v.left;
    HoldSplitters(window, &top, &left);
    // Only the bar whose held position differs is moved, keeping its other coordinate; in the
    // example of a window narrowed past the vertical bar, only left changes.
    if (top != h.top) MoveBar(horizontal, h.left, top);
    if (left != v.left) MoveBar(vertical, left, v.top);
}

void LayOutWindow(ManagerViews* views, const ProxyCatalogue* catalogue) {
    HWND window = views->window;
    CorrectWindowRect(window);
    KeepSplittersInWindow(window);
    RECT client;
    GetClientRect(window, &client);
    RECT status;
    GetWindowRect(views->statusBar, &status);
    // WM_SETREDRAW TRUE also makes a window visible: suspend drawing only
    // while the window is shown.
    int suspend = IsWindowVisible(window);
    // With drawing suspended, the several child moves below do not each paint.
    if (suspend) SendMessageA(window, WM_SETREDRAW, FALSE, 0);
    LayoutInput in;
    in.client = ToBox(client);
    in.statusBarHeight = status.bottom - status.top;
    in.verticalBar = ChildBox(window, GetDlgItem(window, IDC_SPLITTER_LEFT));
    in.horizontalBar = ChildBox(window, GetDlgItem(window, IDC_SPLITTER_TOP));
    in.proxyCaption = ChildBox(window, GetDlgItem(window, IDC_PROXY_CAPTION));
    in.portCaption = ChildBox(window, GetDlgItem(window, IDC_PORT_CAPTION));
    in.categoryList = ChildBox(window, views->categoryList);
    in.portList = ChildBox(window, views->portList);
    LayoutResult out = LayOut(in);
    MoveChild(GetDlgItem(window, IDC_PROXY_CAPTION), out.proxyCaption);
    // The server list moved is the one the catalogue currently shows; any other server list keeps
    // its old place.
    MoveChild(CurrentServerList(views, catalogue), out.serverList);
    MoveChild(GetDlgItem(window, IDC_PORT_CAPTION), out.portCaption);
    MoveChild(views->categoryList, out.categoryList);
    RECT categoryClient;
    GetClientRect(views->categoryList, &categoryClient);
    // This must follow the list's move: the single column is set to the new client width so it
    // fills the list.
    ListView_SetColumnWidth(views->categoryList, 0, categoryClient.right);
    MoveChild(views->portList, out.portList);
    // A status bar places itself along its parent's bottom edge when it gets WM_SIZE.
    SendMessageA(views->statusBar, WM_SIZE, 0, 0);
    // A hidden window had no drawing suspended, and sending WM_SETREDRAW TRUE would make it
    // visible.
    if (!suspend) return;
    SendMessageA(window, WM_SETREDRAW, TRUE, 0);
    // RDW_ALLCHILDREN repaints the children too, whose moves drew nothing while drawing was off.
    RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// ---- splitters ----

// The drag is followed on a 1 ms timer that runs only while a bar is being
// dragged: left running all the time it keeps an idle manager busy.
const UINT_PTR SplitterTimerId = 0;
const UINT SplitterTimerPeriodMs = 1;

// Returns 1 whenever the point lies on the bar, even when no drag starts, so the caller still sets
// the bar's cursor. A drag starts only from idle and when StartsDrag accepts the key state.
static int TryStartDrag(ManagerViews* views, int barId, Box (*area)(Box), int state, unsigned keyState, int x, int y) {
    HWND bar = GetDlgItem(views->window, barId);
    if (!Contains(ChildBox(views->window, bar), x, y)) return 0;
    if (views->splitterDrag == SplitterIdle && StartsDrag(keyState)) {
        RECT window;
        GetWindowRect(views->window, &window);
        RECT confine = ToRect(area(ToBox(window)));
        // The cursor is confined to the area derived from the window's screen box, so the bar
        // cannot be dragged outside it.
        ClipCursor(&confine);
        views->splitterDrag = state;
        ShowWindow(bar, SW_SHOW);
        // The timer drives FollowSplitterDrag; EndDragWhenReleased kills it.
        SetTimer(views->window, SplitterTimerId, SplitterTimerPeriodMs, nullptr);
    }
    return 1;
}

void StartSplitterDrag(ManagerViews* views, unsigned keyState, int x, int y) {
    if (TryStartDrag(views, IDC_SPLITTER_TOP, HorizontalDragArea, DraggingHorizontal, keyState, x, y))
        SetCursor(views->northSouthCursor);
    if (TryStartDrag(views, IDC_SPLITTER_LEFT, VerticalDragArea, DraggingVertical, keyState, x, y))
        SetCursor(views->westEastCursor);
}

static void EndDragWhenReleased(ManagerViews* views, const ProxyCatalogue* catalogue, int state, HWND bar) {
    // Any nonzero key state keeps the drag going. Checking the state lets each call end only the
    // drag of its own bar.
    if (GetAsyncKeyState(VK_LBUTTON) != 0 || views->splitterDrag != state) return;
    ClipCursor(nullptr);
    KillTimer(views->window, SplitterTimerId);
    views->splitterDrag = SplitterIdle;
    ShowWindow(bar, SW_HIDE);
    // The lists are laid out once, around the bar's final place.
    LayOutWindow(views, catalogue);
}

void FollowSplitterDrag(ManagerViews* views, const ProxyCatalogue* catalogue) {
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(views->window, &cursor);
    HWND horizontal = GetDlgItem(views->window, IDC_SPLITTER_TOP);
    HWND vertical = GetDlgItem(views->window, IDC_SPLITTER_LEFT);
    if (views->splitterDrag == DraggingHorizontal)
        SetWindowPos(horizontal, HWND_TOP, 0, cursor.y, SplitterFullLength, SplitterThickness, 0);
    // The bar is moved to the cursor before the release is checked, so its last position is the
    // one laid out.
    EndDragWhenReleased(views, catalogue, DraggingHorizontal, horizontal);
    if (views->splitterDrag == DraggingVertical)
        SetWindowPos(vertical, HWND_TOP, cursor.x, 0, DraggedVerticalBarWidth, SplitterFullLength, 0);
    EndDragWhenReleased(views, catalogue, DraggingVertical, vertical);
}
