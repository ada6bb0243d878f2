// The Downloading Proxy List dialog (resource 113): "Download Proxy List"
// opens it over the main window; it starts the download, follows the
// transfer on its progress bar and shows the outcome until the user closes
// it. Close during a transfer cancels it; the dialog ends once the download
// thread has seen the cancel, and within half a second in any case.
#pragma once

#include <windows.h>

#include "../webservice/proxy_list_download_win32.h"
#include "../webservice/service_settings.h"

struct ManagerViews;
struct ManagerWorkers;

// The main window as a list download reaches it, on the window thread: the
// dialog that shows it, the status bar, "New".
struct WindowListDownload : public ListDownloadWindow {
    const ManagerViews* views = nullptr;
    ProxyCatalogue* catalogue = nullptr;
    ManagerWorkers* workers = nullptr;
    void Begin(ListDownload* download) override;
    void Progress(ListDownload* download, int range, int position) override;
    int AddToNew(ListDownload* download, const std::vector<ProxyServer>& servers) override;
    void Finish(ListDownload* download, int failed, int found) override;
    void Cancelled(ListDownload* download) override;
};

// Modal, until the user closes it: the service's list, into "New" through
// the workers' downloadWindow.
void RunDownloadDialog(const ServiceSettings* service, ManagerViews* views, ManagerWorkers* workers);
