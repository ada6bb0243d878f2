// The manager with a catalogue of 30,000 servers, under wine. The real
// Tessaron.exe: start-up to a window that answers with all rows, its CPU use
// while idle, and Exit's save. The same window created in this process: a
// category switch and sorts of the whole list, each painted. Then the real
// program with 100,000 servers, without logins and with 50,000 logins
// whose passwords the user's real protection guards. Prints the tables.
// CPU use is read from Linux's /proc through wine's Z: drive, for the
// manager and for the wineserver of this prefix, which serves its timers.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue_text.h"
#include "linux_proc.h"
#include "window_timing.h"
#include "manager/catalogue/user_protection_win32.h"
#include "manager/resources/resource_ids.h"
#include "manager/window/main_window_win32.h"
#include "tests/support/private_documents.h"
#include "tests/support/programs.h"

// Written into the catalogue and also the row count ShownServerRows must reach before a start
// counts as ready.
static const int ServerCount = 30000;
static const int Runs = 5;
// Length of each CPU sample, for the wineserver alone and for the idle manager. It is printed in
// whole seconds (10).
static const DWORD IdleMs = 10000;
// Wait after the window has answered with all rows before idle sampling begins, so the tail of
// start-up is not counted as idle use.
static const DWORD SettleMs = 2000;
// Bound on every wait in a program run: the window appearing, filling, the save and the exit. A
// readyMs at or above it marks the run failed.
static const DWORD StartLimitMs = 60000;
// Compared with the worst value of a row, not the median, so one slow run misses the target.
static const double TargetMs = 1000;
static const int LoginServerCount = 100000;
static const int LoginRuns = 5;
// Title FindProcessWindow matches to find the manager's main window.
static const char* const ManagerWindowTitle = "Tessaron 1.05";

// CREATE_ALWAYS truncates any existing file. Success needs WriteFile to succeed and every byte to
// be written.
static bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// Returns -1 when the file is missing, which never equals a catalogue size. The save wait thus
// keeps polling while the catalogue is absent.
static long long FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// All servers in My Proxy Servers, the category shown at start; no ports.
static bool WriteManagerFiles(const PrivateDocuments& documents, std::string* catalogueText) {
    *catalogueText = MakeCatalogueText(ServerCount, MyProxyServersSlot, 1);
    // The path is kept in a local string so its c_str stays valid across the profile calls.
    std::string settingsPath = documents.Settings();
    const char* settings = settingsPath.c_str();
    WritePrivateProfileStringA("main", "autorun", "0", settings);
    WritePrivateProfileStringA("main", "ports_count", "0", settings);
    // A call with all-null arguments flushes the cached profile to the file before the manager
    // reads it.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, settings);
    return WriteWholeFile(documents.Catalogue(), *catalogueText);
}

// ---- the real program ----

static BOOL CALLBACK FindShownServerList(HWND child, LPARAM argument) {
    // Only a visible list with this ID is taken. Returning FALSE stops the enumeration at the
    // first match.
    if (GetDlgCtrlID(child) == IDC_SERVER_LIST && (GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) {
        *(HWND*)argument = child;
        return FALSE;
    }
    return TRUE;
}

// The rows of the shown server list, or -1 while the window does not answer.
static int ShownServerRows(HWND window) {
    DWORD_PTR answer = 0;
    // WM_NULL with SMTO_ABORTIFHUNG and a 1 s timeout fails when the manager's thread is hung or
    // busy. The -1 keeps the caller polling instead of blocking.
    if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer)) return -1;
    HWND list = nullptr;
    EnumChildWindows(window, FindShownServerList, (LPARAM)&list);
    if (list == nullptr) return -1;
    // LVM_GETITEMCOUNT carries no pointer, so it can be sent to another process's list.
    return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
}

struct ProgramRun {
    bool ok;
    double shownMs;  // process created → window visible
    double readyMs;  // process created → window answers with all rows
    double savedMs;  // Exit sent → proxylist.dat back whole
    double exitMs;   // Exit sent → process ended
    bool savedWhole; // proxylist.dat has its size again
};

struct IdleUse {
    bool measured;
    double managerPercent;
    double wineserverPercent;
};

// Ticks become CPU milliseconds, divided by wall milliseconds. At 100 ticks per second, 50 ticks
// over 10000 ms is 500 ms of CPU, so 100 * 500 / 10000 = 5 %. The figure is relative to one core
// and can pass 100.
static double TicksPercent(long long before, long long after, double spentMs) {
    return 100.0 * ((double)(after - before) * 1000.0 / LinuxTicksPerSecond) / spentMs;
}

// The manager left alone: no input, no ports, the window shown.
static double WineserverAlone() {
    // A pid of 0 means not found. That case, or an unreadable tick count, gives -1, but only after
    // the full IdleMs sleep.
    int server = LinuxPidOf("wineserver");
    long long before = LinuxProcessTicks(server);
    double start = NowMs();
    Sleep(IdleMs);
    long long after = LinuxProcessTicks(server);
    return server == 0 || before < 0 || after < 0 ? -1 : TicksPercent(before, after, NowMs() - start);
}

static IdleUse MeasureIdle() {
    IdleUse idle = {false, 0, 0};
    Sleep(SettleMs);
    int manager = LinuxPidOf("Tessaron.exe");
    int server = LinuxPidOf("wineserver");
    // Either process missing from /proc leaves measured false, which the table reports as not
    // measured.
    if (manager == 0 || server == 0) return idle;
    long long managerBefore = LinuxProcessTicks(manager), serverBefore = LinuxProcessTicks(server);
    double start = NowMs();
    Sleep(IdleMs);
    double spentMs = NowMs() - start;
    long long managerAfter = LinuxProcessTicks(manager), serverAfter = LinuxProcessTicks(server);
    if (managerBefore < 0 || managerAfter < 0 || serverBefore < 0 || serverAfter < 0) return idle;
    idle.measured = true;
    idle.managerPercent = TicksPercent(managerBefore, managerAfter, spentMs);
    idle.wineserverPercent = TicksPercent(serverBefore, serverAfter, spentMs);
    return idle;
}

// Starts the manager and polls each millisecond, first for its visible window and then for all
// rows. It optionally samples idle CPU, then sends Exit and times the save and the exit. Any
// process still alive at the end is terminated.
static ProgramRun RunProgramOnce(const PrivateDocuments& documents, long long catalogueSize, int rows, IdleUse* idle) {
    ProgramRun run = {false, 0, 0, 0, 0, false};
    PROCESS_INFORMATION process = {};
    double start = NowMs();
    if (!StartProgram("Tessaron.exe", "", &process)) return run;
    HWND window = nullptr;
    while (window == nullptr && NowMs() - start < StartLimitMs) {
        window = FindProcessWindow(process.dwProcessId, ManagerWindowTitle, true);
        if (window == nullptr) Sleep(1);
    }
    run.shownMs = NowMs() - start;
    while (window != nullptr && ShownServerRows(window) != rows && NowMs() - start < StartLimitMs) Sleep(1);
    run.readyMs = NowMs() - start;
    // A window that never reaches the row count runs into the limit, so readyMs is at least
    // StartLimitMs and the run fails.
    run.ok = window != nullptr && run.readyMs < StartLimitMs;

    // Idle use is only sampled when the caller passes a target, which main does for its first run
    // alone.
    if (run.ok && idle != nullptr) *idle = MeasureIdle();

    if (run.ok) {
        // Deleting the catalogue first makes FileSize read -1 until the save writes it again.
        // Without this, the old file's matching size would end the wait at once.
        DeleteFileA(documents.Catalogue().c_str());
        double exitStart = NowMs();
        // Posted rather than sent, so this thread is free to poll the file while the manager saves
        // and exits.
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
        // The save replaces both files last: the catalogue whole again is the save's end.
        while (FileSize(documents.Catalogue()) != catalogueSize && NowMs() - exitStart < StartLimitMs &&
               WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
            Sleep(1);
        // Also reached when the process ended or the limit passed first; savedWhole tells these
        // apart.
        run.savedMs = NowMs() - exitStart;
        // From here ok means the process ended within StartLimitMs after Exit.
        run.ok = WaitForSingleObject(process.hProcess, StartLimitMs) == WAIT_OBJECT_0;
        run.exitMs = NowMs() - exitStart;
        run.savedWhole = FileSize(documents.Catalogue()) == catalogueSize;
    }
    // Ends a manager still running, so the next run does not meet a second instance.
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return run;
}

// What any program costs to start and end under this wine: the relay with
// an argument it refuses, so that it ends at once.
static double EmptyProgramMs() {
    PROCESS_INFORMATION process = {};
    double start = NowMs();
    if (!StartProgram("TessaronRelay.exe", " 0", &process)) return -1;
    // The time covers creating the process, its start-up and its exit, the baseline the manager's
    // start is printed against.
    WaitForSingleObject(process.hProcess, StartLimitMs);
    double spent = NowMs() - start;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return spent;
}

// ---- the window in this process ----

static void SelectCategory(MainWindow* main, int slot) {
    // Maps the slot to its row in the category list. Selecting and focusing that row lets the
    // window's own reaction to the change switch the shown list.
    int row = CategoryIndexOfSlot(&main->models.catalogue, slot);
    ListView_SetItemState(main->views.categoryList, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

static void ClickHeader(MainWindow* main, int column) {
    // Builds the notification a header click sends to the list's parent. hwndFrom is the list
    // currently shown, so the window sorts that list.
    NMLISTVIEW click = {};
    click.hdr.hwndFrom = CurrentServerList(&main->views, &main->models.catalogue);
    click.hdr.idFrom = IDC_SERVER_LIST;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iItem = -1;
    click.iSubItem = column;
    // SendMessage returns only after the window has handled the click, so the sort is finished
    // when TimeStep paints.
    SendMessageA(main->views.window, WM_NOTIFY, IDC_SERVER_LIST, (LPARAM)&click);
}

struct WindowTimes {
    std::vector<double> create, toNew, toFull, byAddress, byAddressAgain, byDelay, byLastCheck, allSelected, tenthSelected;
};

// Each figure covers the step and a forced paint, so a model change is timed together with its
// redraw.
template <typename Step>
static double TimeStep(HWND window, Step step) {
    double start = NowMs();
    step();
    PaintNow(window);
    return NowMs() - start;
}

static bool MeasureWindowOnce(WindowTimes* times) {
    SharedPortTable table = {};
    MainWindowOptions options = {};
    options.instance = GetModuleHandleA(nullptr);
    options.table = &table;
    options.commandLine = "";
    options.loadState = 1;
    double start = NowMs();
    HWND window = CreateMainWindow(&options);
    if (window == nullptr) return false;
    ShowWindow(window, SW_SHOWNORMAL);
    PaintNow(window);
    // Covers creating the window with its files read, showing it and the first paint.
    times->create.push_back(NowMs() - start);
    MainWindow* main = MainWindowOf(window);
    bool whole = main->models.catalogue.lists[MyProxyServersSlot].Count() == ServerCount;

    times->toNew.push_back(TimeStep(window, [&] { SelectCategory(main, NewSlot); }));
    times->toFull.push_back(TimeStep(window, [&] { SelectCategory(main, MyProxyServersSlot); }));
    // Checked after switching back, so it confirms the list is whole again after the round trip
    // through an empty category.
    whole = whole && ListView_GetItemCount(CurrentServerList(&main->views, &main->models.catalogue)) == ServerCount;
    times->byAddress.push_back(TimeStep(window, [&] { ClickHeader(main, AddressColumn); }));
    // A second click on the same column reverses the order, as the table row's label states.
    times->byAddressAgain.push_back(TimeStep(window, [&] { ClickHeader(main, AddressColumn); }));
    times->byDelay.push_back(TimeStep(window, [&] { ClickHeader(main, DelayColumn); }));
    times->byLastCheck.push_back(TimeStep(window, [&] { ClickHeader(main, LastCheckColumn); }));
    // Index -1 applies the state to every row, so all 30,000 are selected before the sort.
    ListView_SetItemState(CurrentServerList(&main->views, &main->models.catalogue), -1, LVIS_SELECTED, LVIS_SELECTED);
    times->allSelected.push_back(TimeStep(window, [&] { ClickHeader(main, AddressColumn); }));
    HWND list = CurrentServerList(&main->views, &main->models.catalogue);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    // After clearing every selection, rows 0, 10, 20 and so on are selected: 3,000 of the 30,000.
    for (int row = 0; row < ServerCount; row += 10) ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
    times->tenthSelected.push_back(TimeStep(window, [&] { ClickHeader(main, DelayColumn); }));
    DestroyMainWindow(window);
    return whole;
}

// ---- logins ----

struct LoginRunTimes {
    std::vector<double> ready, saves;
    bool ok = true;
};

// The real program started and ended on a catalogue text.
static LoginRunTimes RunOnCatalogue(const PrivateDocuments& documents, const std::string& text) {
    LoginRunTimes times;
    // Stops at the first failed run, so later runs never start on a broken state.
    for (int run = 0; run < LoginRuns && times.ok; ++run) {
        // The catalogue is rewritten before each run from the same text, so every run loads the
        // same input.
        HANDLE file = CreateFileA(documents.Catalogue().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        times.ok = file != INVALID_HANDLE_VALUE && WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        // The text's size is what the save wait compares against. No idle sample is taken here.
        ProgramRun result = RunProgramOnce(documents, (long long)text.size(), LoginServerCount, nullptr);
        times.ok = times.ok && result.ok && result.savedWhole;
        times.ready.push_back(result.readyMs);
        times.saves.push_back(result.savedMs);
    }
    return times;
}

static void PrintLoginRow(const char* what, const char* step, const std::vector<double>& values) {
    std::printf("| %s | %s | %.1f | %.1f | %.0f | %s |\n", what, step, Median(values), Worst(values), TargetMs,
                Worst(values) < TargetMs ? "met" : "missed");
}

// 100,000 servers in My Proxy Servers, without logins and with every
// second one holding a login, through the real load and Exit.
static bool MeasureLoginCatalogues(const PrivateDocuments& documents) {
    std::string plain = MakeCatalogueText(LoginServerCount, MyProxyServersSlot, 1);
    WindowsUserProtection protection;
    // The argument 2 puts a login on every second server, 50,000 of the 100,000. Their passwords
    // go through the user's protection.
    std::string withLogins = MakeLoginCatalogueText(LoginServerCount, 2, &protection);
    LoginRunTimes without = RunOnCatalogue(documents, plain);
    LoginRunTimes with = RunOnCatalogue(documents, withLogins);
    std::printf("\nTessaron.exe with %d servers in one category, %d runs each (%.2f MiB without logins, %.2f MiB with)\n\n",
                LoginServerCount, LoginRuns, plain.size() / 1048576.0, withLogins.size() / 1048576.0);
    std::printf("| catalogue | step | median ms | worst ms | limit ms | met |\n|---|---|---:|---:|---:|:---:|\n");
    // Each figure's worst run is held to the same 1 s TargetMs as the 30,000-server table.
    PrintLoginRow("without logins", "started → window answers with all rows", without.ready);
    PrintLoginRow("50,000 with a login", "started → window answers with all rows", with.ready);
    PrintLoginRow("without logins", "Exit → catalogue and settings saved", without.saves);
    PrintLoginRow("50,000 with a login", "Exit → catalogue and settings saved", with.saves);
    if (!without.ok || !with.ok) std::printf("\na run with 100,000 servers did not come up or save whole\n");
    return without.ok && with.ok;
}

// ---- the table ----

static void PrintRow(const char* step, const std::vector<double>& values, bool hasTarget = true) {
    // Rows without a target print "-" in the last column. The others are met only when the worst
    // run is below TargetMs.
    double median = Median(values);
    std::printf("| %s | %.1f | %.1f | %s |\n", step, median, Worst(values),
                !hasTarget ? "-" : (Worst(values) < TargetMs ? "met" : "missed"));
}

int main() {
    // Read through the Z: drive and cut at the first line, then printed at the end to show how
    // busy the machine was.
    std::string loadBefore = ReadLinuxFile("Z:\\proc\\loadavg", 256);
    loadBefore = loadBefore.substr(0, loadBefore.find('\n'));

    PrivateDocuments documents;
    // On failure nothing has been written yet. Every later exit path calls Restore.
    if (!documents.Redirect("tessaron-manager-bench", true)) {
        std::fprintf(stderr, "cannot redirect the documents folder\n");
        return 1;
    }
    std::string catalogueText;
    if (!WriteManagerFiles(documents, &catalogueText)) {
        std::fprintf(stderr, "cannot write the catalogue\n");
        documents.Restore();
        return 1;
    }
    long long catalogueSize = (long long)catalogueText.size();

    std::vector<double> shown, ready, saves, exits, empty;
    // The empty-program baseline runs before any manager start.
    for (int run = 0; run < Runs; ++run) empty.push_back(EmptyProgramMs());
    bool programOk = true, savedWhole = true;
    IdleUse idle = {false, 0, 0};
    // The wineserver is sampled for IdleMs before any manager run, as the baseline for the idle
    // table.
    double serverAlone = WineserverAlone();
    for (int run = 0; run < Runs; ++run) {
        ProgramRun result = RunProgramOnce(documents, catalogueSize, ServerCount, run == 0 ? &idle : nullptr);
        programOk = programOk && result.ok;
        savedWhole = savedWhole && result.savedWhole;
        // Stops at the first failed run, so the vectors hold only finished runs.
        if (!result.ok) break;
        shown.push_back(result.shownMs);
        ready.push_back(result.readyMs);
        saves.push_back(result.savedMs);
        exits.push_back(result.exitMs);
    }

    // Common controls are registered before the in-process window is created, which happens only
    // after the program runs.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WindowTimes times;
    bool windowOk = true;
    // MeasureWindowOnce is called first, so every run happens even after an earlier one failed.
    for (int run = 0; run < Runs; ++run) windowOk = MeasureWindowOnce(&times) && windowOk;

    std::printf("Manager with %d servers in one category (%.2f MiB proxylist.dat), %d runs each\n\n", ServerCount,
                catalogueSize / 1048576.0, Runs);
    std::printf("| step | median ms | worst ms | under 1 s |\n|---|---:|---:|:---:|\n");
    PrintRow("for comparison: a program that ends at once, started → ended", empty, false);
    PrintRow("Tessaron.exe started → window shown", shown, false);
    PrintRow("Tessaron.exe started → window answers with all rows", ready);
    PrintRow("Exit → catalogue and settings saved", saves);
    PrintRow("Exit → catalogue and settings saved, process ended", exits);
    PrintRow("window created in process, files read, first paint", times.create);
    PrintRow("switch to an empty category", times.toNew);
    PrintRow("switch back to the 30,000 servers", times.toFull);
    PrintRow("sort by Proxy Server", times.byAddress);
    PrintRow("sort by Proxy Server again (reversed)", times.byAddressAgain);
    PrintRow("sort by Delay(ms)", times.byDelay);
    PrintRow("sort by Last Check", times.byLastCheck);
    PrintRow("sort with all 30,000 rows selected", times.allSelected);
    PrintRow("sort with every tenth row selected", times.tenthSelected);
    std::printf("\n| idle over %lu s | CPU, %% of one core | under 1 %% |\n|---|---:|:---:|\n",
                (unsigned long)(IdleMs / 1000));
    if (idle.measured) {
        std::printf("| Tessaron.exe | %.2f | %s |\n", idle.managerPercent, idle.managerPercent < 1 ? "met" : "missed");
        std::printf("| wineserver of the prefix, meanwhile | %.2f | - |\n", idle.wineserverPercent);
        std::printf("| the same wineserver before the manager started | %.2f | - |\n", serverAlone);
    } else {
        std::printf("| (not measured: the processes were not found in /proc) | | |\n");
    }
    if (!programOk) std::printf("\nTessaron.exe did not come up or did not end within %lu s\n", StartLimitMs / 1000);
    if (!savedWhole) std::printf("\nExit did not write the whole catalogue back\n");
    if (!windowOk) std::printf("\nthe window in this process did not load all servers\n");
    // Uses the same redirected documents, overwriting the 30,000-server catalogue, and prints its
    // own table after the others.
    bool loginsOk = MeasureLoginCatalogues(documents);
    documents.Restore();
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    std::printf("\n%lu cores; load average before the run: %s\n", system.dwNumberOfProcessors, loadBefore.c_str());
    // The exit code is 0 only when all four checks held.
    return programOk && savedWhole && windowOk && loginsOk ? 0 : 1;
}
