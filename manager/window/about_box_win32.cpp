/*
 * Runs the modal About dialog. RunAboutBox hands a record on its own stack to the dialog procedure
 * through WM_INITDIALOG, which stores it in the dialog's DWLP_USER slot so that every later
 * message can find it. Cursor queries, mouse moves and clicks turn a point into a link by
 * comparing it with the screen rectangles of the link controls. A click opens that link's target
 * through the shellOpen callback. The record lives only as long as the dialog runs, and its brush
 * is deleted on WM_DESTROY.
 */
#include "about_box_win32.h"

#include "../resources/resource_ids.h"
#include "about_links.h"

static const int LinkControls[AboutLinkCount] = {IDC_ABOUT_WEBSITE, IDC_ABOUT_SUPPORT, IDC_ABOUT_SALES};
static const COLORREF LinkColour = RGB(0, 0, 255);

// Null until WM_INITDIALOG has stored the record, so messages that arrive before it find nothing;
// this is why the handlers below check for null.
static AboutBox* BoxOf(HWND dialog) { return (AboutBox*)GetWindowLongPtrA(dialog, DWLP_USER); }

static int IsLink(HWND dialog, HWND control) {
    for (int id : LinkControls)
        if (GetDlgItem(dialog, id) == control) return 1;
    return 0;
}

// The link at a point of the screen, by the links' screen rectangles.
static int LinkAtScreenPoint(HWND dialog, POINT at) {
    LinkBox boxes[AboutLinkCount];
    for (int i = 0; i < AboutLinkCount; ++i) {
        RECT rect = {};
        GetWindowRect(GetDlgItem(dialog, LinkControls[i]), &rect);
        boxes[i] = LinkBox{rect.left, rect.top, rect.right, rect.bottom};
    }
    // LinkAt answers NoLink or a link number counted from 1, as the click handler's use of hovered
    // - 1 shows.
    return LinkAt(boxes, at.x, at.y);
}

// The link under the cursor now.
static int HoveredLink(HWND dialog) {
    POINT cursor;
    GetCursorPos(&cursor);
    return LinkAtScreenPoint(dialog, cursor);
}

// The link at the point a mouse message of the box carries (client
// coordinates): where the button went down, even if the pointer has moved
// on since.
static int LinkAtMessagePoint(HWND dialog, LPARAM lParam) {
    // The cast to short keeps a point left of or above the client area negative; LOWORD alone
    // would make it a large positive number.
    POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    ClientToScreen(dialog, &at);
    return LinkAtScreenPoint(dialog, at);
}

static void OpenAbout(HWND dialog, AboutBox* box) {
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)box);
    // A shared system cursor, so nothing frees it, unlike the brush.
    box->hand = LoadCursorA(nullptr, (LPCSTR)IDC_HAND);
    // Returned for WM_CTLCOLORSTATIC as the links' background and deleted on WM_DESTROY.
    box->face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    box->hovered = NoLink;
    box->tracking = 0;
    for (int i = 0; i < AboutLinkCount; ++i)
        SetDlgItemTextA(dialog, LinkControls[i], ShownLinkText(AboutLinks[i].text).c_str());
}

// A move over the box (the links pass the mouse to it): the hovered link,
// and a notice when the mouse leaves the box.
static void FollowMouse(HWND dialog, AboutBox* box, LPARAM lParam) {
    box->hovered = LinkAtMessagePoint(dialog, lParam);
    if (!box->tracking) {
        // TME_LEAVE asks for a single WM_MOUSELEAVE. Its arrival clears tracking, so the next move
        // asks again.
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, dialog, 0};
        box->tracking = TrackMouseEvent(&track) != FALSE;
    }
}

static INT_PTR LinkColours(HWND dialog, AboutBox* box, HDC context, HWND control) {
    // Any other static control, or a message before the record exists, keeps its default colours.
    if (box == nullptr || !IsLink(dialog, control)) return FALSE;
    SetTextColor(context, LinkColour);
    SetBkColor(context, GetSysColor(COLOR_BTNFACE));
    return (INT_PTR)box->face;
}

static INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    AboutBox* box = BoxOf(dialog);
    switch (message) {
    case WM_INITDIALOG: OpenAbout(dialog, (AboutBox*)lParam); return TRUE;
    case WM_CTLCOLORSTATIC: return LinkColours(dialog, box, (HDC)wParam, (HWND)lParam);
    case WM_MOUSEMOVE:
        if (box != nullptr) FollowMouse(dialog, box, lParam);
        return TRUE;
    case WM_MOUSELEAVE:
        if (box != nullptr) box->hovered = NoLink, box->tracking = 0;
        return TRUE;
    case WM_SETCURSOR:
        if (box == nullptr) return FALSE;
        box->hovered = HoveredLink(dialog);
        if (box->hovered == NoLink) return FALSE;
        SetCursor(box->hand);
        // A dialog procedure gives WM_SETCURSOR's answer through DWLP_MSGRESULT. TRUE there keeps
        // the system from resetting the hand to the class cursor. Away from a link, returning
        // FALSE lets the default arrow be set.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_LBUTTONDOWN:
        if (box != nullptr) {
            box->hovered = LinkAtMessagePoint(dialog, lParam);
            // Link numbers start at 1, AboutLinks at 0.
            if (box->hovered != NoLink) box->shellOpen(AboutLinks[box->hovered - 1].target);
        }
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    case WM_DESTROY:
        // FALSE lets the default handling of WM_DESTROY go on.
        if (box != nullptr) DeleteObject(box->face);
        return FALSE;
    default: return FALSE;
    }
}

void RunAboutBox(HWND owner, void (*shellOpen)(const char* target)) {
    // DialogBoxParamA returns only after EndDialog, so this stack record outlives every message
    // the procedure handles.
    AboutBox box = {};
    box.shellOpen = shellOpen;
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ABOUT), owner, AboutBoxProc, (LPARAM)&box);
}
