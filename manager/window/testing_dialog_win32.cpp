/*
 * Runs the modal Testing Servers dialog and the window-side callbacks a test run uses. On
 * WM_INITDIALOG, OpenTesting stores the TestingDialog in DWLP_USER, opens the run on the current
 * list's selected rows, sizes the progress bar, starts the batch, registers it with the workers
 * and starts a timer. Each tick redraws the counts and drives the probe engine. CloseTesting stops
 * the timer, closes and unregisters the batch, refreshes labels and counts, then ends the dialog.
 * The TestingDialog lives on RunTestingDialog's stack, so its batch exists only while the dialog
 * is open.
 */
#include "testing_dialog_win32.h"

#include <commctrl.h>

#include "../resources/resource_ids.h"
#include "list_views_win32.h"
#include "manager_models_win32.h"
#include "manager_views_win32.h"
#include "manager_workers_win32.h"
#include "status_bar_win32.h"

// The timer belongs to the dialog window, so KillTimer with the same window and id stops it.
const UINT_PTR TestingTimerId = 0;

// ---- the window as a test run sees it ----

CheckTime WindowTestRun::Now() { return CheckTimeNow(seams); }

void WindowTestRun::ShowStatus(const char* text) { SetStatusText(views, 0, text); }

// ---- the dialog ----

static TestingDialog* DialogOf(HWND dialog) { return (TestingDialog*)GetWindowLongPtrA(dialog, DWLP_USER); }

static void ShowProgress(HWND dialog, const TestingDialog* testing) {
    const TestRun& run = testing->models->testRun;
    SendDlgItemMessageA(dialog, IDC_TESTING_BAR, PBM_SETPOS, (WPARAM)run.tested, 0);
    // Progress is shown against the rows selected in the list now.
    int selected = (int)ListView_GetSelectedCount(CurrentServerList(testing->views, &testing->models->catalogue));
    SetDlgItemTextA(dialog, IDC_TESTING_PROGRESS, TestingProgressText(run.tested, selected).c_str());
    SetDlgItemTextA(dialog, IDC_TESTING_COUNTS, TestingCountsText(run.alive, run.dead).c_str());
    SetDlgItemTextA(dialog, IDC_TESTING_REFUSED, TestingLoginRefusedText(run.loginRefused).c_str());
}

static void OpenTesting(HWND dialog, TestingDialog* testing) {
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)testing);
    ManagerModels* models = testing->models;
    ManagerWorkers* workers = testing->workers;
    std::vector<int> rows = SelectedRows(CurrentServerList(testing->views, &models->catalogue));
    OpenTestRun(&models->testRun, &models->catalogue, rows, models->testSettings);
    // The bar runs from 0 to the number of targets, and ShowProgress moves it to run.tested.
    SendDlgItemMessageA(dialog, IDC_TESTING_BAR, PBM_SETRANGE32, 0, (LPARAM)models->testRun.targets.size());
    SendDlgItemMessageA(dialog, IDC_TESTING_BAR, PBM_SETPOS, 0, 0);
    ShowProgress(dialog, testing);
    StartTestBatch(&testing->batch, workers->probeEngine, &models->testRun, &workers->calls, &workers->testRunWindow);
    // The workers reach the batch through this pointer; CloseTesting clears it before the stack
    // record goes away.
    workers->testBatch = &testing->batch;
    SetTimer(dialog, TestingTimerId, testing->seams->probeTickMilliseconds, nullptr);
}

static void Tick(HWND dialog, TestingDialog* testing) {
    ShowProgress(dialog, testing);
    TickProbes(testing->workers->probeEngine);
}

static void CloseTesting(HWND dialog, TestingDialog* testing) {
    // closing is set before the batch closes, so a second close and further ticks (see WM_TIMER)
    // do nothing.
    if (testing->closing) return;  // a close sent while the closing waits
    testing->closing = 1;
    KillTimer(dialog, TestingTimerId);
    CloseTestBatch(&testing->batch);
    testing->workers->testBatch = nullptr;
    RefreshCategoryLabels(&testing->models->catalogue);
    UpdateServerCounts(testing->views, &testing->models->catalogue);
    EndDialog(dialog, 0);
}

static INT_PTR CALLBACK TestingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    TestingDialog* testing = DialogOf(dialog);
    switch (message) {
    case WM_INITDIALOG: OpenTesting(dialog, (TestingDialog*)lParam); return TRUE;
    case WM_TIMER:
        if (testing != nullptr && !testing->closing) Tick(dialog, testing);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && testing != nullptr) CloseTesting(dialog, testing);
        return TRUE;
    // Closing the window takes the same path as Cancel.
    case WM_CLOSE: SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0); return TRUE;
    default: return FALSE;
    }
}

void RunTestingDialog(ManagerModels* models, ManagerViews* views, ManagerWorkers* workers, const PlatformSeams* seams) {
    // Zero-initialised, so closing starts at 0.
    TestingDialog testing = {};
    testing.models = models;
    testing.views = views;
    testing.workers = workers;
    testing.seams = seams;
    DialogBoxParamA(views->instance, MAKEINTRESOURCEA(IDD_TESTING), views->window, TestingDialogProc,
                    (LPARAM)&testing);
}
