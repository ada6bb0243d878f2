/*
 * Shows a proxy-list download in a modal dialog and routes the download's window callbacks back to
 * it. RunDownloadDialog opens the dialog with a DownloadDialog record; WM_INITDIALOG registers the
 * dialog in the workers and starts the download. Its WindowListDownload callbacks touch the dialog
 * only while workers->download is still that download. Close cancels: a busy transfer ends the
 * dialog through Cancelled, or through a 500 ms timer. When the modal loop returns, the workers'
 * dialog and download are cleared and the download is released.
 */
#include "download_dialog_win32.h"

#include <commctrl.h>

#include <cstdio>

#include "../resources/resource_ids.h"
#include "../webservice/service_settings.h"
#include "../webservice/webservice_texts.h"
#include "manager_models_win32.h"
#include "manager_views_win32.h"
#include "manager_workers_win32.h"
#include "status_bar_win32.h"

const UINT_PTR ForcedCloseTimerId = 1;
// How long Close waits for a download thread held up in the network.
const UINT ForcedCloseMilliseconds = 500;
// A placeholder range until the first Progress call supplies the real one.
const int InitialProgressRange = 100;

static void ShowFound(HWND dialog, int found) {
    // snprintf cuts a longer text to fit the 64-byte buffer.
    char text[64];
    std::snprintf(text, sizeof text, NewProxiesFormat, found);
    SetDlgItemTextA(dialog, IDC_DOWNLOAD_FOUND, text);
}

// ---- the window as a download sees it ----

// The dialog that shows this download, or nullptr once it has ended.
static HWND DialogShowing(const ManagerWorkers* workers, ListDownload* download) {
    // Once RunDownloadDialog has cleared workers->download, late callbacks get nullptr and touch
    // no dialog.
    return workers->download == download ? workers->downloadDialog : nullptr;
}

void WindowListDownload::Begin(ListDownload* download) {
    SetStatusText(views, 0, DownloadStatusText);
    HWND dialog = DialogShowing(workers, download);
    if (dialog != nullptr) SetDlgItemTextA(dialog, IDC_DOWNLOAD_STATE, DownloadingText);
}

void WindowListDownload::Progress(ListDownload* download, int range, int position) {
    HWND dialog = DialogShowing(workers, download);
    if (dialog == nullptr) return;
    SendDlgItemMessageA(dialog, IDC_DOWNLOAD_BAR, PBM_SETRANGE32, 0, (LPARAM)range);
    SendDlgItemMessageA(dialog, IDC_DOWNLOAD_BAR, PBM_SETPOS, (WPARAM)position, 0);
}

int WindowListDownload::AddToNew(ListDownload*, const std::vector<ProxyServer>& servers) {
    return AddServerRows(catalogue, NewSlot, servers);
}

// The counts, labels and status text are refreshed even when no dialog is showing.
void WindowListDownload::Finish(ListDownload* download, int failed, int found) {
    HWND dialog = DialogShowing(workers, download);
    if (dialog != nullptr) {
        SetDlgItemTextA(dialog, IDC_DOWNLOAD_STATE, failed ? DownloadErrorText : DownloadCompleteText);
        ShowFound(dialog, found);
    }
    UpdateServerCounts(views, catalogue);
    RefreshCategoryLabels(catalogue);
    SetStatusText(views, 0, nullptr);
}

void WindowListDownload::Cancelled(ListDownload* download) {
    if (workers->download != download) return;  // its dialog has gone, and the status text with it
    SetStatusText(views, 0, nullptr);
    // For a busy transfer, this ends the dialog that CloseDownload left waiting.
    if (workers->downloadDialog != nullptr) EndDialog(workers->downloadDialog, 0);
}

// ---- the dialog ----

// One opening of the dialog.
struct DownloadDialog {
    const ServiceSettings* service;
    const ManagerViews* views;
    ManagerWorkers* workers;
};

static void OpenDownload(HWND dialog, DownloadDialog* opened) {
    // The dialog is registered before the download starts, so callbacks that arrive once it runs
    // find it.
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)opened);
    ManagerWorkers* workers = opened->workers;
    workers->downloadDialog = dialog;
    SendDlgItemMessageA(dialog, IDC_DOWNLOAD_BAR, PBM_SETRANGE32, 0, InitialProgressRange);
    SendDlgItemMessageA(dialog, IDC_DOWNLOAD_BAR, PBM_SETPOS, 0, 0);
    workers->download = StartListDownload(ProxyListUrl(*opened->service).c_str(), IsNeverResolvable(*opened->service),
                                          &workers->calls, &workers->downloadWindow);
    // A download that cannot start shows an error and 0 found, and the dialog stays open until the
    // user closes it.
    if (workers->download == nullptr) {
        SetDlgItemTextA(dialog, IDC_DOWNLOAD_STATE, DownloadErrorText);
        ShowFound(dialog, 0);
    }
}

static void CloseDownload(HWND dialog, DownloadDialog* opened) {
    ListDownload* download = opened->workers->download;
    if (download != nullptr) CancelListDownload(download);
    // A transfer under way ends the dialog itself once it sees the cancel.
    if (download != nullptr && download->busy) {
        // The dialog stays open for Cancelled to end it; the timer ends it anyway after
        // ForcedCloseMilliseconds.
        SetTimer(dialog, ForcedCloseTimerId, ForcedCloseMilliseconds, nullptr);
    } else {
        EndDialog(dialog, 0);
    }
}

// The download thread has not come back from the network: the dialog ends
// without it, and the thread adds nothing when it does come back.
static void ForceClose(HWND dialog, DownloadDialog* opened) {
    // The timer is killed so it fires only once; the status text is cleared here because Cancelled
    // has not run.
    KillTimer(dialog, ForcedCloseTimerId);
    SetStatusText(opened->views, 0, nullptr);
    EndDialog(dialog, 0);
}

static INT_PTR CALLBACK DownloadDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until OpenDownload stores the record, so each handler below checks it.
    DownloadDialog* opened = (DownloadDialog*)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG: OpenDownload(dialog, (DownloadDialog*)lParam); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && opened != nullptr) CloseDownload(dialog, opened);
        return TRUE;
    // The window's close button takes the same cancel path as the Close button.
    case WM_CLOSE: SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0); return TRUE;
    case WM_TIMER:
        if (wParam == ForcedCloseTimerId && opened != nullptr) ForceClose(dialog, opened);
        return TRUE;
    default: return FALSE;
    }
}

void RunDownloadDialog(const ServiceSettings* service, ManagerViews* views, ManagerWorkers* workers) {
    DownloadDialog opened = {service, views, workers};
    DialogBoxParamA(views->instance, MAKEINTRESOURCEA(IDD_DOWNLOAD), views->window, DownloadDialogProc,
                    (LPARAM)&opened);
    // Clearing the download makes later callbacks find no dialog and makes Cancelled return early;
    // only then is the download released.
    workers->downloadDialog = nullptr;
    ListDownload* download = workers->download;
    workers->download = nullptr;
    if (download != nullptr) ReleaseListDownload(download);
}
