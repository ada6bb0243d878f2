// The main window's list views as views of the models: the owner-data server
// lists, one per category slot, and the category and mapped-port lists. They
// hold no text: each cell is read from the models when it is drawn.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "../catalogue/proxy_catalogue.h"
#include "../ports/mapped_ports.h"

struct ManagerViews;

// The server lists and the category list follow the catalogue.
struct CatalogueView : public CatalogueObserver {
    ManagerViews* views = nullptr;
    const ProxyCatalogue* catalogue = nullptr;
    void ServerInserted(int slot, int row) override;
    void ServerChanged(int slot, int row) override;
    void ServerListReset(int slot) override;
    void CategoryInserted(int index) override;
    void CategoryRemoved(int index) override;
    void CategoryLabelChanged(int index) override;
};

// The mapped-port list follows the port rows.
struct PortListView : public PortListObserver {
    ManagerViews* views = nullptr;
    void PortInserted(int row) override;
    void PortRemoved(int row) override;
    void PortChanged(int row) override;
    void PortCellChanged(int row, int column) override;
};

// The server list of the catalogue's current slot.
HWND CurrentServerList(const ManagerViews* views, const ProxyCatalogue* catalogue);
// The slot whose server list the window is, or -1 for any other window.
int SlotOfServerList(const ManagerViews* views, HWND list);
// A server list, or the template they were made from.
int IsServerList(const ManagerViews* views, HWND control);

// A list's request for a cell (LVN_GETDISPINFO), answered from the models.
void FillDisplayInfoA(const ManagerViews* views, const ProxyCatalogue* catalogue, const MappedPortList* ports,
                      NMLVDISPINFOA* info);
void FillDisplayInfoW(const ManagerViews* views, const ProxyCatalogue* catalogue, const MappedPortList* ports,
                      NMLVDISPINFOW* info);

// Selection of a list view: the first selected row at or after from, or -1.
int NextSelectedRow(HWND list, int from);
// Selects (1) or clears (0) every row of a list.
void SelectEveryRow(HWND list, int selected);
// The selected rows, ascending.
std::vector<int> SelectedRows(HWND list);
