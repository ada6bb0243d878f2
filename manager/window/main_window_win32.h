// The manager's main window: a dialog from resource 101, composed of the
// models it shows, the views that show them, the workers that reach them
// through the window thread, and the platform seams tests replace.
#pragma once

#include <windows.h>

#include "../../shared/port_table.h"
#include "manager_models_win32.h"
#include "manager_views_win32.h"
#include "manager_workers_win32.h"
#include "platform_seams_win32.h"
#include "window_state_win32.h"

struct MainWindowOptions {
    HINSTANCE instance;
    SharedPortTable* table;
    // The bytes of the view table points to: SharedTableSize for the
    // mapping, whose fail-over lists follow the entries; 0 for a table of
    // the entries alone (sizeof(SharedPortTable)), whose ports have no lists.
    unsigned tableSize;
    // The second mapping's view (port_servers.h) and its bytes; null: the
    // relays are told no servers' types and logins.
    void* servers;
    unsigned serversSize;
    const char* commandLine;  // a last character 'h' starts hidden
    int loadState;            // data folder, config.ini and proxylist.dat
    int startMonitor;
    int startPorts;           // relays for the ports stored as enabled
    int startUpdateCheck;     // ask the web service for a newer version
};

struct MainWindow {
    MainWindowOptions options;
    ManagerModels models;
    ManagerViews views;
    ManagerWorkers workers;
    PlatformSeams seams;
    WindowState state;  // the settings' access to the window and the models
    int savingForExit;  // Exit's save is asking the user
};

// The program's way: a modal dialog for the rest of the process's life.
INT_PTR RunMainWindow(const MainWindowOptions* options);
// Tests' way: the same window, modeless; DestroyMainWindow ends it.
HWND CreateMainWindow(const MainWindowOptions* options);
// Ends the window as Exit does (EndManager), then destroys it; its record
// stays while a worker's thread may still reach it.
void DestroyMainWindow(HWND window);
MainWindow* MainWindowOf(HWND window);

void ShowManager(MainWindow* main);
void HideManager(MainWindow* main);
// Exit's save: while it fails, the user is told why and may try again.
// 1 once saved; 0 when the user cancels, and the manager goes on, shown.
int SaveForExit(MainWindow* main);
// The manager's end, once saved: the workers stop (StopWorkers), the tray
// icon goes. Exit, the end of the Windows session and DestroyMainWindow all
// end this way. 1 when every worker's thread has ended.
int EndManager(MainWindow* main);
// When Windows ends the session: saved once, without asking, then ended.
void SaveAtEnd(MainWindow* main);
// The update check with the models' service, started as the
// initialisation starts it.
void StartManagerUpdateCheck(MainWindow* main);
