#include "window_state_win32.h"

#include "../catalogue/data_save_win32.h"
#include "../catalogue/windows_profile_win32.h"
#include "../resources/resource_ids.h"
#include "manager_models_win32.h"
#include "manager_views_win32.h"
#include "stored_ports.h"
#include "window_layout_win32.h"

int WindowState::IsMaximized() { return IsZoomed(views->window) != 0; }

static MONITORINFO MonitorInfo(HMONITOR monitor) {
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    GetMonitorInfoA(monitor, &info);
    return info;
}

// The restored rectangle, also while the window is minimised (its screen
// rectangle is then the icon's, far off the screen).
WindowRect WindowState::OuterRect() {
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    GetWindowPlacement(views->window, &placement);
    MONITORINFO monitor = MonitorInfo(MonitorFromWindow(views->window, MONITOR_DEFAULTTONEAREST));
    Box rect = WorkspaceToScreen(ToBox(placement.rcNormalPosition), ToBox(monitor.rcMonitor), ToBox(monitor.rcWork));
    return WindowRect{rect.left, rect.top, Width(rect), Height(rect)};
}

// Fitted to the work area of the nearest monitor: a stored rectangle may be
// larger than the screen, or lie where a monitor no longer is.
void WindowState::PlaceWindow(const WindowRect& rect) {
    RECT stored = ToRect(StoredWindowBox(rect));
    int onAMonitor = MonitorFromRect(&stored, MONITOR_DEFAULTTONULL) != nullptr;
    MONITORINFO monitor = MonitorInfo(MonitorFromRect(&stored, MONITOR_DEFAULTTONEAREST));
    WindowRect fitted = FitWindowRect(rect, ToBox(monitor.rcWork), onAMonitor);
    MoveWindow(views->window, fitted.left, fitted.top, fitted.width, fitted.height, TRUE);
}

void WindowState::SizeWindow(int width, int height) {
    SetWindowPos(views->window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int WindowState::SplitterTop() { return ChildBox(views->window, GetDlgItem(views->window, IDC_SPLITTER_TOP)).top; }
int WindowState::SplitterLeft() { return ChildBox(views->window, GetDlgItem(views->window, IDC_SPLITTER_LEFT)).left; }

void WindowState::PlaceSplitters(int top, int left) {
    HoldSplitters(views->window, &top, &left);
    MoveWindow(GetDlgItem(views->window, IDC_SPLITTER_TOP), 0, top, SplitterFullLength, SplitterThickness, FALSE);
    MoveWindow(GetDlgItem(views->window, IDC_SPLITTER_LEFT), left, 0, SplitterThickness, SplitterFullLength, FALSE);
}

int WindowState::MappedPortCount() { return (int)models->ports.rows.size(); }
StoredPort WindowState::MappedPortRow(int row) { return StoredFromPort(models->ports.rows[row]); }
void WindowState::AppendMappedPort(const StoredPort& port) { AppendPortRow(&models->ports, PortFromStored(port)); }
void WindowState::SetLocalOnly(uint8_t value) { models->table.shared->localOnly = value; }

void WindowState::SetAutorun(int flag) {
    if (loadState) ::SetAutorun(flag);
}

// The testing settings, which Preferences sets.
void WindowState::SaveOtherSettings(ProfileStore* settings) { WriteTestingSettings(settings, models->testSettings); }

void LoadManagerState(WindowState* state) {
    if (!state->loadState) {
        state->SizeWindow(DefaultWindowWidth, DefaultWindowHeight);
        state->PlaceSplitters(DefaultSplitterTop, DefaultSplitterLeft);
        return;
    }
    ManagerModels* models = state->models;
    WindowsProfile settings(models->paths.settings);
    FileCatalogueStorage storage(models->paths.catalogue);
    LoadState(&models->catalogue, &settings, &storage, state, &models->flags);
    models->testSettings = ReadTestingSettings(&settings);
    models->service = ReadServiceSettings(&settings);
    // The servers of user categories are saved only under the names that
    // config.ini holds: when it could not be read, the catalogue file is
    // kept at the save as well.
    if (models->paths.settingsUnread) models->catalogue.fileUnread = 1;
}

SaveOutcome SaveManagerState(WindowState* state) {
    if (!state->loadState) return SaveSucceeded();
    ManagerModels* models = state->models;
    return SaveDataFiles(&models->paths, &models->catalogue, state, &models->flags);
}
