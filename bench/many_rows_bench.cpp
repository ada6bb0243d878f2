// Commands over many selected servers in the real main window, under wine:
// 100,000 servers in one category, selected whole (Ctrl+A) or in part, then
// removed or moved to another category. Each step is timed until the window
// has painted its result. Prints a table.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "manager/catalogue/server_texts.h"
#include "manager/resources/resource_ids.h"
#include "manager/window/main_window_win32.h"
#include "window_timing.h"

// Also bounds the rows SelectEvery may touch, so a large step or count never selects past the last
// row.
static const int ServerCount = 100000;
static const int Runs = 3;
static const double LimitMs = 1000;

static std::vector<ProxyServer> Servers(int count) {
    std::vector<ProxyServer> servers;
    servers.reserve(count);
    char address[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(address, sizeof address, "10.%d.%d.%d:%d", (i >> 16) & 255, (i >> 8) & 255, i & 255,
                      1024 + i % 60000);
        servers.push_back(ServerOf(address, TypeOfCode(i % 2), StatusOfCode(i % 3)));
    }
    return servers;
}

// Holds one time per run in ms. ok stays true only while every run's result check has held.
struct Step {
    explicit Step(const char* stepName) : name(stepName) {}
    const char* name;
    std::vector<double> ms;
    bool ok = true;
};

class Window {
public:
    // The window is shown and painted here, so its first paint is never counted in a timed step.
    Window() {
        MainWindowOptions options = {};
        options.instance = GetModuleHandleA(nullptr);
        options.table = &table;
        options.commandLine = "";
        window = CreateMainWindow(&options);
        main = MainWindowOf(window);
        ShowWindow(window, SW_SHOWNORMAL);
        PaintNow(window);
    }
    ~Window() { DestroyMainWindow(window); }

    // Empties both categories, in the model and in the view, so rows moved to New in an earlier
    // step cannot linger. It then adds every server to MyProxyServersSlot.
    void Fill(const std::vector<ProxyServer>& servers) {
        main->models.catalogue.lists[MyProxyServersSlot].Clear();
        main->models.catalogue.lists[NewSlot].Clear();
        main->views.catalogueView.ServerListReset(MyProxyServersSlot);
        main->views.catalogueView.ServerListReset(NewSlot);
        AddServerRows(&main->models.catalogue, MyProxyServersSlot, servers);
        RefreshCategoryLabels(&main->models.catalogue);
        PaintNow(window);
    }
    HWND List() { return CurrentServerList(&main->views, &main->models.catalogue); }
    int Rows(int slot) { return main->models.catalogue.lists[slot].Count(); }

    // Ctrl+A as the keyboard gives it to the focused list.
    void SelectAll() {
        // The state is changed because the list reads the key state, not the message, to see Ctrl.
        // Ctrl is cleared afterwards so later messages do not act as if it were held.
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
        SendMessageA(List(), WM_KEYDOWN, 'A', 0);
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    }
    // Index -1 clears the selection on every row first. It then selects rows 0, step, 2·step and
    // so on; for example, step 97 and count 300 selects rows 0 to 29003.
    void SelectEvery(int step, int count) {
        ListView_SetItemState(List(), -1, 0, LVIS_SELECTED);
        for (int row = 0; row < count * step && row < ServerCount; row += step)
            ListView_SetItemState(List(), row, LVIS_SELECTED, LVIS_SELECTED);
    }
    // SendMessage returns only once the command has been handled, so Time measures all of its
    // work.
    void Command(int id) { SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    template <typename Action>
    double Time(Action action) {
        double start = NowMs();
        action();
        PaintNow(window);
        return NowMs() - start;
    }

    SharedPortTable table = {};
    HWND window;
    MainWindow* main;
};

int main() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    std::vector<ProxyServer> servers = Servers(ServerCount);
    // The checks below expect this command to move rows into NewSlot.
    const int toNew = IDM_MOVE_FIRST + 1;

    Step selectAll{"select all (Ctrl+A)"};
    Step removeAll{"select all, then Remove"};
    Step moveAll{"select all, then Move to Category \"New\""};
    Step removeHalf{"every second row selected (50,000), then Remove"};
    Step moveFew{"300 rows selected, then Move to Category \"New\""};
    Step intoSelected{"1 row moved into a hidden category of 100,000 rows, all but one selected"};
    Step fill{"for comparison: 100,000 servers added in one call, painted"};
    for (int run = 0; run < Runs; ++run) {
        // Each run gets a fresh window, so no run inherits the state of an earlier one.
        Window window;
        fill.ms.push_back(window.Time([&] { window.Fill(servers); }));
        fill.ok = fill.ok && window.Rows(MyProxyServersSlot) == ServerCount;

        selectAll.ms.push_back(window.Time([&] { window.SelectAll(); }));
        selectAll.ok = selectAll.ok && (int)ListView_GetSelectedCount(window.List()) == ServerCount;
        // Clears the selection and paints outside any timed step, so the next step starts from
        // nothing selected.
        ListView_SetItemState(window.List(), -1, 0, LVIS_SELECTED);
        PaintNow(window.window);
        removeAll.ms.push_back(window.Time([&] {
            window.SelectAll();
            window.Command(IDM_REMOVE_SERVER);
        }));
        removeAll.ok = removeAll.ok && window.Rows(MyProxyServersSlot) == 0;

        // Refills the category after the removal left it empty.
        window.Fill(servers);
        moveAll.ms.push_back(window.Time([&] {
            window.SelectAll();
            window.Command(toNew);
        }));
        moveAll.ok = moveAll.ok && window.Rows(MyProxyServersSlot) == 0 && window.Rows(NewSlot) == ServerCount;

        window.Fill(servers);
        window.SelectEvery(2, ServerCount / 2);
        removeHalf.ms.push_back(window.Time([&] { window.Command(IDM_REMOVE_SERVER); }));
        removeHalf.ok = removeHalf.ok && window.Rows(MyProxyServersSlot) == ServerCount / 2;

        window.Fill(servers);
        window.SelectEvery(97, 300);
        moveFew.ms.push_back(window.Time([&] { window.Command(toNew); }));
        // Only the target is checked: 300 rows must arrive in New.
        moveFew.ok = moveFew.ok && window.Rows(NewSlot) == 300;

        // The target's selection no longer names the same servers once its
        // rows change: it is cleared while the list is hidden.
        window.Fill(servers);
        HWND target = window.main->views.serverLists[NewSlot];
        // The target gets every server but the first one, 99,999 rows. Every row is then selected
        // and row 0 deselected.
        AddServerRows(&window.main->models.catalogue, NewSlot, std::vector<ProxyServer>(servers.begin() + 1, servers.end()));
        SelectEveryRow(target, 1);
        ListView_SetItemState(target, 0, 0, LVIS_SELECTED);
        PaintNow(window.window);
        // The moved row is the first one in the shown list.
        ListView_SetItemState(window.List(), 0, LVIS_SELECTED, LVIS_SELECTED);
        intoSelected.ms.push_back(window.Time([&] { window.Command(toNew); }));
        // Passes only if the hidden target ends with no row selected.
        intoSelected.ok = intoSelected.ok && ListView_GetSelectedCount(target) == 0;
    }

    std::printf("The main window with %d servers in one category, %d runs each\n\n", ServerCount, Runs);
    std::printf("| step | median ms | worst ms | limit ms | met |\n|---|---:|---:|---:|:---:|\n");
    bool allOk = true;
    // fill has no limit. Its limit and met columns print "-", and only its result check counts.
    for (const Step* step : {&fill, &selectAll, &removeAll, &moveAll, &removeHalf, &moveFew, &intoSelected}) {
        double worst = Worst(step->ms);
        bool limited = step != &fill;
        std::printf("| %s | %.1f | %.1f | %s | %s |\n", step->name, Median(step->ms), worst,
                    limited ? "1000" : "-", !step->ok ? "wrong result" : !limited ? "-" : worst < LimitMs ? "met" : "missed");
        allOk = allOk && step->ok;
    }
    // Exits with 1 if any step's result check failed. A missed time limit alone does not change
    // the exit code.
    return allOk ? 0 : 1;
}
