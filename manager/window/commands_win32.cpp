/*
 * Maps command ids to handlers through the Commands table. RunCommand finds the first entry whose
 * id range holds the id and calls its lambda, which passes the handler only the parts of
 * MainWindow it uses. Server, port and category handlers mostly run a modal dialog and then change
 * the catalogue or port list, after which the shown counts and category labels are refreshed.
 * PrepareContextMenu enables or greys each context menu's items according to what is selected in
 * its list, and rebuilds the Move submenu from the current categories. SortCurrentList sorts the
 * shown list and carries the selection and focus over to the servers' new rows.
 */
#include "commands_win32.h"

#include <string>
#include <vector>

#include "../catalogue/catalogue_texts.h"
#include "../resources/resource_ids.h"
#include "about_box_win32.h"
#include "dialogs_win32.h"
#include "list_files_win32.h"
#include "main_window_win32.h"
#include "preferences_dialog_win32.h"
#include "status_bar_win32.h"
#include "window_texts.h"

// ---- helpers over the lists ----

static HWND ShownServerList(const ManagerViews* views, const ProxyCatalogue* catalogue) {
    return CurrentServerList(views, catalogue);
}
static int FirstSelectedServer(const ManagerViews* views, const ProxyCatalogue* catalogue) {
    // A negative answer means no row is selected, and every caller checks for that.
    return NextSelectedRow(ShownServerList(views, catalogue), 0);
}
static int FirstSelectedPort(const ManagerViews* views) { return NextSelectedRow(views->portList, 0); }
static int FirstSelectedCategory(const ManagerViews* views) { return NextSelectedRow(views->categoryList, 0); }

static void AfterServerCountChange(const ManagerViews* views, ProxyCatalogue* catalogue) {
    // Adding, removing or moving servers needs both the status counts and the category labels
    // refreshed.
    UpdateServerCounts(views, catalogue);
    RefreshCategoryLabels(catalogue);
}

// ---- server commands ----

static void MoveToCategory(const ManagerViews* views, ProxyCatalogue* catalogue, int id) {
    // Entry i of the Move submenu was given the id IDM_MOVE_FIRST + i, so IDM_MOVE_FIRST + 2 names
    // categories[2]. An id that no longer matches a category is ignored, as is a move to the
    // current slot.
    int index = id - IDM_MOVE_FIRST;
    if (index < 0 || index >= (int)catalogue->categories.size()) return;
    int target = catalogue->categories[index].slot;
    if (target == catalogue->currentSlot) return;
    MoveServersToCategory(catalogue, SelectedRows(ShownServerList(views, catalogue)), target);
    AfterServerCountChange(views, catalogue);
}

static void AddServer(const ManagerViews* views, ProxyCatalogue* catalogue, const PlatformSeams* seams) {
    ServerDialogData data = NewServerDialogData();
    if (RunServerDialog(views->window, seams->messageBox, &data))
        AddServerRow(catalogue, catalogue->currentSlot, ServerDialogServer(data));
    AfterServerCountChange(views, catalogue);
}

static void RemoveServers(const ManagerViews* views, ProxyCatalogue* catalogue) {
    RemoveServerRows(catalogue, catalogue->currentSlot, SelectedRows(ShownServerList(views, catalogue)));
    AfterServerCountChange(views, catalogue);
}

// Tells the user of ports that were not started or switched.
static void ShowPortOutcome(const ManagerViews* views, PortOutcome outcome) {
    if (outcome == PortServerTooLong) SetStatusText(views, 0, PortServerTooLongText);
}

static void SwitchServer(const ManagerViews* views, ManagerModels* models) {
    // Only the first selected server is used, while every selected port is switched to it.
    int row = FirstSelectedServer(views, &models->catalogue);
    if (row < 0) return;
    ProxyServer server = models->catalogue.lists[models->catalogue.currentSlot].Row(row);
    ShowPortOutcome(views, SwitchSelectedPorts(&models->ports, SelectedRows(views->portList), server,
                                               CandidatesOfServer(&models->catalogue, server), models->table,
                                               &models->host));
}

static void EditServer(const ManagerViews* views, ProxyCatalogue* catalogue, const PlatformSeams* seams) {
    int row = FirstSelectedServer(views, catalogue);
    int slot = catalogue->currentSlot;
    if (row >= 0) {
        ServerDialogData data = ServerDialogForRow(catalogue->lists[slot].Row(row));
        // The list can change while the modal dialog runs its own message loop, so the row is
        // checked again before the edit.
        if (RunServerDialog(views->window, seams->messageBox, &data) && row < catalogue->lists[slot].Count())
            EditServerRow(catalogue, slot, row, ServerDialogAddress(data).c_str(), data.type,
                          ServerDialogLogin(data));
    }
    // An edit does not change how many servers there are, so only the counts are redrawn and the
    // category labels are left alone.
    UpdateServerCounts(views, catalogue);
}

// One run at a time: the command may also come while the dialog is open
// (sent by another program), and a second run would take the first one's
// record from under its threads.
static void TestServers(MainWindow* main) {
    if (main->models.testRun.open) return;
    RunTestingDialog(&main->models, &main->views, &main->workers, &main->seams);
}

// One download at a time, as with the test runs.
static void DownloadList(const ServiceSettings* service, ManagerViews* views, ManagerWorkers* workers) {
    if (workers->downloadDialog != nullptr) return;
    RunDownloadDialog(service, views, workers);
}

// ---- port commands ----

// A new port's server is "None": no candidates until it is switched.
static void AddPort(const ManagerViews* views, MappedPortList* ports, const PlatformSeams* seams) {
    MappedPortDialogData data = NewMappedPortDialogData();
    // A dialog that is cancelled or refused adds nothing.
    if (!RunMappedPortDialog(views->window, seams->messageBox, &data, &ports->rows)) return;
    int row = AddMappedPort(ports, data.name.c_str(), data.number.c_str());
    // When AddMappedPort answers with a negative row, the dialog's other settings are dropped
    // along with the port.
    if (row < 0) return;
    ports->rows[row].failover = data.failover;
    ports->rows[row].proxyMode = data.proxyMode;
    ports->rows[row].login = MappedPortDialogLogin(data);
    ports->rows[row].choice = data.choice;
}

static void EditPort(const ManagerViews* views, ManagerModels* models, const PlatformSeams* seams) {
    int row = FirstSelectedPort(views);
    if (row < 0) return;
    MappedPortList* ports = &models->ports;
    // The row is passed so that the duplicate-number check can pass over the port itself.
    MappedPortDialogData data = MappedPortDialogForRow(ports->rows[row], row);
    // The port list may have shrunk while the dialog was open.
    if (!RunMappedPortDialog(views->window, seams->messageBox, &data, &ports->rows) || row >= (int)ports->rows.size())
        return;
    // The candidates for the port as edited: its fail-over and choice decide
    // whether it takes them, its mode their types.
    MappedPort edited = ports->rows[row];
    edited.failover = data.failover;
    edited.choice = data.choice;
    edited.proxyMode = data.proxyMode;
    // The candidates are worked out from the edited copy, while the stored row stays as it was
    // until EditMappedPort applies the whole edit.
    PortEdit edit = {data.name,
                     data.number,
                     data.failover,
                     CandidatesFor(&models->catalogue, edited.server, TakesCandidates(edited), ReachOf(edited)),
                     data.proxyMode,
                     MappedPortDialogLogin(data),
                     data.choice};
    ShowPortOutcome(views, EditMappedPort(ports, row, edit, models->table, &models->host));
}

static void RemovePorts(const ManagerViews* views, ManagerModels* models) {
    RemoveSelectedPorts(&models->ports, SelectedRows(views->portList), models->table, &models->host);
}

static void SetPortsEnabled(const ManagerViews* views, ManagerModels* models, int flag) {
    // A relay reads its fail-over list at its start: the list is current first.
    RefreshStaleCandidates(models);
    ShowPortOutcome(views, SetSelectedPortsEnabled(&models->ports, SelectedRows(views->portList), flag, models->table,
                                                   &models->host));
}

// ---- category commands ----

static void AddCategoryCommand(const ManagerViews* views, ProxyCatalogue* catalogue, const PlatformSeams* seams) {
    // An added category's dialog starts with an empty name.
    CategoryDialogData data = {AddMode, ""};
    if (RunCategoryDialog(views->window, seams->messageBox, &data)) AddCategory(catalogue, data.name.c_str());
    RefreshCategoryLabels(catalogue);
}

static void EditCategory(const ManagerViews* views, ProxyCatalogue* catalogue, const PlatformSeams* seams) {
    int index = FirstSelectedCategory(views);
    if (index < 0) return;
    CategoryDialogData data = {EditMode, catalogue->categories[index].name};
    // As with servers, the index is checked again after the modal dialog.
    if (RunCategoryDialog(views->window, seams->messageBox, &data) && index < (int)catalogue->categories.size())
        RenameCategory(catalogue, index, data.name.c_str());
    RefreshCategoryLabels(catalogue);
}

static void RemoveCategoryCommand(const ManagerViews* views, ProxyCatalogue* catalogue) {
    int index = FirstSelectedCategory(views);
    // Built-in categories are never removed. The menu item stays enabled for them, but the command
    // then does nothing.
    if (index < 0 || IsBuiltInSlot(catalogue->categories[index].slot)) return;
    RemoveCategory(catalogue, index);
    // The removed category's list may be the one shown, now empty.
    UpdateServerCounts(views, catalogue);
}

// ---- window commands ----

// A save that fails and is cancelled keeps the manager running, shown.
static void ExitManager(MainWindow* main) {
    if (!SaveForExit(main)) return;
    EndManager(main);
    // ExitProcess ends the process at once; control never goes back to the message loop.
    ExitProcess(0);
}

// ---- dialogs of the File and Help menus ----

static void PreferencesCommand(const ManagerViews* views, const PlatformSeams* seams, ManagerModels* models,
                               ManagerStateAccess* state) {
    PreferencesData data = CurrentPreferences(models->flags, models->testSettings);
    if (RunPreferencesDialog(views->window, seams->messageBox, &data)) ApplyPreferences(models, state, data);
}

// help.chm next to the program file; a missing file shows nothing.
static void ContentsCommand(const PlatformSeams* seams) {
    std::string folder = ManagerProgramFolder();
    // An empty folder means the program's place is unknown, and nothing is opened.
    if (!folder.empty()) seams->shellOpen((folder + HelpFileName).c_str());
}

// ---- the table ----

struct CommandEntry {
    // An inclusive range of command ids. Single commands have first equal to last, and the Move
    // range holds one id per category.
    int first;
    int last;
    void (*handler)(MainWindow* main, int id);
};

// Each entry hands its handler the parts of the window it takes.
static const CommandEntry Commands[] = {
    {IDM_MOVE_FIRST, IDM_MOVE_LAST,
     [](MainWindow* m, int id) { MoveToCategory(&m->views, &m->models.catalogue, id); }},
    {IDM_ADD_SERVER, IDM_ADD_SERVER, [](MainWindow* m, int) { AddServer(&m->views, &m->models.catalogue, &m->seams); }},
    {IDM_REMOVE_SERVER, IDM_REMOVE_SERVER, [](MainWindow* m, int) { RemoveServers(&m->views, &m->models.catalogue); }},
    {IDM_TEST_SERVER, IDM_TEST_SERVER, [](MainWindow* m, int) { TestServers(m); }},
    {IDM_SWITCH_SERVER, IDM_SWITCH_SERVER, [](MainWindow* m, int) { SwitchServer(&m->views, &m->models); }},
    {IDM_EDIT_SERVER, IDM_EDIT_SERVER, [](MainWindow* m, int) { EditServer(&m->views, &m->models.catalogue, &m->seams); }},
    {IDM_COPY_ADDRESS, IDM_COPY_ADDRESS,
     [](MainWindow* m, int) { CopyServerAddresses(&m->views, &m->models.catalogue); }},
    {IDM_COPY_WITH_LOGIN, IDM_COPY_WITH_LOGIN,
     [](MainWindow* m, int) { CopyServersWithLogin(&m->views, &m->models.catalogue); }},
    {IDM_ADD_PORT, IDM_ADD_PORT, [](MainWindow* m, int) { AddPort(&m->views, &m->models.ports, &m->seams); }},
    {IDM_EDIT_PORT, IDM_EDIT_PORT, [](MainWindow* m, int) { EditPort(&m->views, &m->models, &m->seams); }},
    {IDM_REMOVE_PORT, IDM_REMOVE_PORT, [](MainWindow* m, int) { RemovePorts(&m->views, &m->models); }},
    {IDM_DISABLE_PORT, IDM_DISABLE_PORT, [](MainWindow* m, int) { SetPortsEnabled(&m->views, &m->models, 0); }},
    {IDM_DOWNLOAD_LIST, IDM_DOWNLOAD_LIST,
     [](MainWindow* m, int) { DownloadList(&m->models.service, &m->views, &m->workers); }},
    {IDM_ENABLE_PORT, IDM_ENABLE_PORT, [](MainWindow* m, int) { SetPortsEnabled(&m->views, &m->models, 1); }},
    {IDM_SHOW_MANAGER, IDM_SHOW_MANAGER, [](MainWindow* m, int) { ShowManager(m); }},
    {IDM_TRAY_EXIT, IDM_TRAY_EXIT, [](MainWindow* m, int) { ExitManager(m); }},
    {IDM_ADD_CATEGORY, IDM_ADD_CATEGORY,
     [](MainWindow* m, int) { AddCategoryCommand(&m->views, &m->models.catalogue, &m->seams); }},
    {IDM_EDIT_CATEGORY, IDM_EDIT_CATEGORY,
     [](MainWindow* m, int) { EditCategory(&m->views, &m->models.catalogue, &m->seams); }},
    {IDM_REMOVE_CATEGORY, IDM_REMOVE_CATEGORY,
     [](MainWindow* m, int) { RemoveCategoryCommand(&m->views, &m->models.catalogue); }},
    {IDM_EXPORT, IDM_EXPORT, [](MainWindow* m, int) { ExportServerList(&m->views, &m->models.catalogue, &m->seams); }},
    {IDM_IMPORT, IDM_IMPORT, [](MainWindow* m, int) { ImportServerList(&m->views, &m->models.catalogue, &m->seams); }},
    {IDM_PREFERENCES, IDM_PREFERENCES,
     [](MainWindow* m, int) { PreferencesCommand(&m->views, &m->seams, &m->models, &m->state); }},
    {IDM_EXIT, IDM_EXIT, [](MainWindow* m, int) { ExitManager(m); }},
    {IDM_ABOUT, IDM_ABOUT, [](MainWindow* m, int) { RunAboutBox(m->views.window, m->seams.shellOpen); }},
    {IDM_CONTENTS, IDM_CONTENTS, [](MainWindow* m, int) { ContentsCommand(&m->seams); }},
    {IDCANCEL, IDCANCEL, [](MainWindow* m, int) { HideManager(m); }},  // the Escape key
};

int RunCommand(MainWindow* main, int id) {
    // The first matching entry wins, so an id listed in two entries would run only the earlier
    // one.
    for (const CommandEntry& entry : Commands) {
        if (id < entry.first || id > entry.last) continue;
        entry.handler(main, id);
        return 1;
    }
    return 0;
}

// ---- context menus ----

// Every entry of the command range goes, then one per category.
void RebuildMoveMenu(const ManagerViews* views, const ProxyCatalogue* catalogue) {
    // The submenu is found by its position in the server menu; without it there is nothing to
    // rebuild.
    HMENU moveMenu = GetSubMenu(views->serverMenu, MOVE_MENU_POSITION);
    if (moveMenu == nullptr) return;
    // Deletes by command id across the whole range, so old entries go whatever number of
    // categories made them. Ids that are not present simply fail.
    for (int id = IDM_MOVE_FIRST; id <= IDM_MOVE_LAST; ++id) DeleteMenu(moveMenu, id, MF_BYCOMMAND);
    // Categories beyond the id range get no entry and cannot be reached from this menu.
    for (int i = 0; i < (int)catalogue->categories.size() && IDM_MOVE_FIRST + i <= IDM_MOVE_LAST; ++i)
        AppendMenuA(moveMenu, MF_STRING, IDM_MOVE_FIRST + i, CategoryLabel(catalogue->categories[i]).c_str());
}

static void EnableItem(HMENU menu, int id, int enabled) {
    EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

static void PrepareServerMenu(const ManagerViews* views, const ProxyCatalogue* catalogue) {
    HMENU menu = views->serverMenu;
    int anyServer = FirstSelectedServer(views, catalogue) >= 0;
    int anyPort = FirstSelectedPort(views) >= 0;
    // Switch needs both a server to switch to and a port to switch.
    EnableItem(menu, IDM_SWITCH_SERVER, anyServer && anyPort);
    static const int needServer[] = {IDM_EDIT_SERVER, IDM_REMOVE_SERVER, IDM_TEST_SERVER, IDM_COPY_ADDRESS,
                                     IDM_COPY_WITH_LOGIN};
    for (int id : needServer) EnableItem(menu, id, anyServer);
    // A submenu has no command id, so it is enabled by its position.
    EnableMenuItem(menu, MOVE_MENU_POSITION, MF_BYPOSITION | (anyServer ? MF_ENABLED : MF_GRAYED));
    EnableItem(menu, IDM_ADD_SERVER, 1);
    EnableItem(menu, IDM_DOWNLOAD_LIST, 1);
    // Rebuilt each time the menu is shown, so renamed, added or removed categories appear.
    RebuildMoveMenu(views, catalogue);
}

static void PreparePortMenu(const ManagerViews* views) {
    int anyPort = FirstSelectedPort(views) >= 0;
    static const int needPort[] = {IDM_EDIT_PORT, IDM_REMOVE_PORT, IDM_ENABLE_PORT, IDM_DISABLE_PORT};
    for (int id : needPort) EnableItem(views->portMenu, id, anyPort);
    EnableItem(views->portMenu, IDM_ADD_PORT, 1);
}

static void PrepareCategoryMenu(const ManagerViews* views) {
    int anyCategory = FirstSelectedCategory(views) >= 0;
    EnableItem(views->categoryMenu, IDM_EDIT_CATEGORY, anyCategory);
    EnableItem(views->categoryMenu, IDM_REMOVE_CATEGORY, anyCategory);
    EnableItem(views->categoryMenu, IDM_ADD_CATEGORY, 1);
}

HMENU PrepareContextMenu(MainWindow* main, int controlId) {
    const ManagerViews* views = &main->views;
    switch (controlId) {
    case IDC_SERVER_LIST:
    // The template control shares the server list's menu.
    case IDC_SERVER_TEMPLATE: PrepareServerMenu(views, &main->models.catalogue); return views->serverMenu;
    case IDC_PORT_LIST: PreparePortMenu(views); return views->portMenu;
    case IDC_CATEGORY_LIST: PrepareCategoryMenu(views); return views->categoryMenu;
    default: return nullptr;
    }
}

void ShowContextMenu(MainWindow* main, int controlId) {
    HMENU menu = PrepareContextMenu(main, controlId);
    if (menu == nullptr) return;
    POINT cursor;
    GetCursorPos(&cursor);
    // Only alignment flags are given, so a chosen item arrives at the window as WM_COMMAND.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, cursor.x, cursor.y, 0, main->views.window, nullptr);
    // WM_NULL does nothing itself. Posting it after TrackPopupMenu is the usual Win32 step so that
    // a menu dismissed by a click elsewhere closes properly.
    PostMessageA(main->views.window, WM_NULL, 0, 0);
}

void SortCurrentList(const ManagerViews* views, ManagerModels* models, int column) {
    // A column outside the server columns is ignored.
    if (column < 0 || column >= ServerColumnCount) return;
    ProxyCatalogue* catalogue = &models->catalogue;
    // The selection and the focus go along with their servers.
    HWND list = CurrentServerList(views, catalogue);
    int count = catalogue->lists[catalogue->currentSlot].Count();
    int selectedCount = ListView_GetSelectedCount(list);
    std::vector<char> selected(count, 0);
    // The selection is noted by old row. When every row is selected the walk is skipped, because
    // the sort leaves every row selected anyway.
    if (selectedCount != count) {
        for (int row = NextSelectedRow(list, 0); row >= 0 && row < count; row = NextSelectedRow(list, row + 1))
            selected[row] = 1;
    }
    // -1 when no row has the focus, which then matches no old row below.
    int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    std::vector<int> order = SortServerColumn(catalogue, catalogue->currentSlot, &models->sort, column);
    // An empty order means nothing was sorted, and the list is left as it was.
    if (order.empty()) return;
    // One repaint for the whole selection; a selection of every row stays.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (int row = 0; row < (int)order.size(); ++row) {
        // order holds, for each new row, the row the server came from. With order {2, 0, 1} and
        // old row 0 selected, new row 1 is selected.
        int from = order[row];
        if (from < 0 || from >= count) continue;
        if (selected[from]) ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
        if (from == focused) ListView_SetItemState(list, row, LVIS_FOCUSED, LVIS_FOCUSED);
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}
