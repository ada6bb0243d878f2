#include "list_views_win32.h"

#include <string>

#include "../catalogue/server_texts.h"
#include "manager_views_win32.h"

static HWND ServerListOfSlot(const ManagerViews* views, int slot) {
    if (slot < 0 || slot >= ServerListCount) return nullptr;
    return views->serverLists[slot];
}

// Each server list carries its slot in its user data, so that a cell's
// list is found without a search.
int SlotOfServerList(const ManagerViews* views, HWND list) {
    LONG_PTR slot = GetWindowLongPtrA(list, GWLP_USERDATA);
    if (slot < 0 || slot >= ServerListCount || views->serverLists[slot] != list) return -1;
    return (int)slot;
}

static void SetVirtualCount(HWND list, int count) {
    ListView_SetItemCountEx(list, count, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

void SelectEveryRow(HWND list, int selected) {
    // Wine's list view sets the state of an owner-data list row by row and
    // repaints each row as it goes, shown or not; with drawing off it
    // repaints once. Drawing is switched only while the list is shown
    // (turning it back on may also show a window): a hidden list's
    // selection is cleared by emptying the list for a moment instead, which
    // drops its selection in one step.
    int shown = (GetWindowLongA(list, GWL_STYLE) & WS_VISIBLE) != 0;
    if (!shown && !selected) {
        int count = ListView_GetItemCount(list);
        SetVirtualCount(list, 0);
        SetVirtualCount(list, count);
        if (ListView_GetSelectedCount(list) == 0) return;
    }
    if (shown) SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    ListView_SetItemState(list, -1, selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
    if (!shown) return;
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void CatalogueView::ServerInserted(int slot, int row) {
    HWND list = ServerListOfSlot(views, slot);
    if (list != nullptr) SetVirtualCount(list, catalogue->lists[slot].Count());
}

// Only a row in view is redrawn (the one partly shown at the bottom too):
// an owner-data list draws a row from the model when it comes into view,
// and under wine every redraw is a round trip to the wineserver, however
// far out of view the row is. A test run writes thousands of rows.
void CatalogueView::ServerChanged(int slot, int row) {
    HWND list = ServerListOfSlot(views, slot);
    if (list == nullptr) return;
    int top = ListView_GetTopIndex(list);
    if (row < top || row > top + ListView_GetCountPerPage(list)) return;
    ListView_RedrawItems(list, row, row);
}

void CatalogueView::ServerListReset(int slot) {
    HWND list = ServerListOfSlot(views, slot);
    if (list == nullptr) return;
    // Rows moved: a selection by index would now name other servers, unless
    // it holds every row.
    if ((int)ListView_GetSelectedCount(list) != ListView_GetItemCount(list)) SelectEveryRow(list, 0);
    SetVirtualCount(list, catalogue->lists[slot].Count());
    InvalidateRect(list, nullptr, TRUE);
}

static void InsertCallbackItem(HWND list, int row, int image) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = row;
    item.pszText = LPSTR_TEXTCALLBACKA;
    item.iImage = image;
    SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
}

void CatalogueView::CategoryInserted(int index) { InsertCallbackItem(views->categoryList, index, 0); }
void CatalogueView::CategoryRemoved(int index) { ListView_DeleteItem(views->categoryList, index); }
void CatalogueView::CategoryLabelChanged(int index) { ListView_RedrawItems(views->categoryList, index, index); }

void PortListView::PortInserted(int row) { InsertCallbackItem(views->portList, row, I_IMAGECALLBACK); }
void PortListView::PortRemoved(int row) { ListView_DeleteItem(views->portList, row); }
void PortListView::PortChanged(int row) { ListView_RedrawItems(views->portList, row, row); }

// The cell alone is drawn again: the monitor's pass changes a row's
// statistics every second while it carries traffic.
void PortListView::PortCellChanged(int row, int column) {
    RECT cell = {};
    cell.top = column;
    cell.left = LVIR_LABEL;
    if (SendMessageA(views->portList, LVM_GETSUBITEMRECT, (WPARAM)row, (LPARAM)&cell))
        InvalidateRect(views->portList, &cell, FALSE);
}

// The text and image a list shows for a cell; a text formed for the cell
// is held in the record.
struct CellView {
    const char* text = "";
    int image = 0;
    std::string formed;
};

static void CellOf(const ManagerViews* views, const ProxyCatalogue* catalogue, const MappedPortList* ports, HWND list,
                   int row, int column, CellView* cell) {
    if (list == views->categoryList) {
        if (row >= 0 && row < (int)catalogue->categories.size() && column == 0) {
            cell->formed = CategoryLabel(catalogue->categories[row]);
            cell->text = cell->formed.c_str();
        }
        return;
    }
    if (list == views->portList) {
        if (row >= 0 && row < (int)ports->rows.size() && column >= 0 && column < PortColumnCount) {
            const MappedPort& port = ports->rows[row];
            cell->formed = PortCellText(port, column);
            cell->text = cell->formed.c_str();
            cell->image = PortStatusIcon(port);
        }
        return;
    }
    int slot = SlotOfServerList(views, list);
    if (slot < 0) return;
    const ServerList& servers = catalogue->lists[slot];
    if (row >= 0 && row < servers.Count() && column >= 0 && column < ServerColumnCount) {
        const ProxyServer& server = servers.Row(row);
        if (column == AddressColumn) {
            cell->text = server.address.c_str();
        } else {
            cell->formed = ServerCellText(server, column);
            cell->text = cell->formed.c_str();
        }
        cell->image = StatusIcon(server.status);
    }
}

void FillDisplayInfoA(const ManagerViews* views, const ProxyCatalogue* catalogue, const MappedPortList* ports,
                      NMLVDISPINFOA* info) {
    CellView cell;
    CellOf(views, catalogue, ports, info->hdr.hwndFrom, info->item.iItem, info->item.iSubItem, &cell);
    if ((info->item.mask & LVIF_TEXT) && info->item.pszText != nullptr && info->item.cchTextMax > 0)
        lstrcpynA(info->item.pszText, cell.text, info->item.cchTextMax);
    if (info->item.mask & LVIF_IMAGE) info->item.iImage = cell.image;
}

void FillDisplayInfoW(const ManagerViews* views, const ProxyCatalogue* catalogue, const MappedPortList* ports,
                      NMLVDISPINFOW* info) {
    CellView cell;
    CellOf(views, catalogue, ports, info->hdr.hwndFrom, info->item.iItem, info->item.iSubItem, &cell);
    if ((info->item.mask & LVIF_TEXT) && info->item.pszText != nullptr && info->item.cchTextMax > 0) {
        if (MultiByteToWideChar(CP_ACP, 0, cell.text, -1, info->item.pszText, info->item.cchTextMax) == 0)
            info->item.pszText[info->item.cchTextMax - 1] = 0;
    }
    if (info->item.mask & LVIF_IMAGE) info->item.iImage = cell.image;
}

int NextSelectedRow(HWND list, int from) {
    return (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)(from - 1), MAKELPARAM(LVNI_SELECTED, 0));
}

// The selected rows of a list, ascending; a selection of every row is not
// walked row by row.
std::vector<int> SelectedRows(HWND list) {
    int count = ListView_GetItemCount(list);
    std::vector<int> rows;
    if (count > 0 && (int)ListView_GetSelectedCount(list) == count) {
        rows.resize(count);
        for (int row = 0; row < count; ++row) rows[row] = row;
        return rows;
    }
    for (int row = NextSelectedRow(list, 0); row >= 0 && row < count; row = NextSelectedRow(list, row + 1))
        rows.push_back(row);
    return rows;
}

HWND CurrentServerList(const ManagerViews* views, const ProxyCatalogue* catalogue) {
    return ServerListOfSlot(views, catalogue->currentSlot);
}

int IsServerList(const ManagerViews* views, HWND control) {
    return control == views->serverTemplate || SlotOfServerList(views, control) >= 0;
}
