// The server list to and from files and the clipboard: Export to text file,
// Import from text file, Copy Server Address and Copy with Login, all on
// the current category.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include "../catalogue/proxy_catalogue.h"
#include "platform_seams_win32.h"

struct ManagerViews;

const int FileDialogPathSize = 300;

// The Save dialog's request: title "Export list", one filter "All files",
// the caller's 300-character buffer; it asks before an existing file is
// replaced, and leaves the current folder as it was.
OPENFILENAMEA ExportDialogRequest(HWND owner, char* path);
// The Open dialog's request for an import; the current folder stays too.
OPENFILENAMEA ImportDialogRequest(HWND owner, char* path);

// Every row's address, each followed by CR LF; the chosen file (asked
// through the seams' saveDialog) is replaced whole, or left as it was when
// the new one cannot be written.
void ExportServerList(const ManagerViews* views, const ProxyCatalogue* catalogue, const PlatformSeams* seams);
// The file's servers (asked through openDialog) into the current category,
// counted in the status bar.
void ImportServerList(const ManagerViews* views, ProxyCatalogue* catalogue, const PlatformSeams* seams);
// The selected rows' addresses, each followed by CR LF, as CF_TEXT.
void CopyServerAddresses(const ManagerViews* views, const ProxyCatalogue* catalogue);
// The selected rows' URLs with their logins (LoginLines), as CF_TEXT,
// marked to stay out of the clipboard history and the cloud clipboard.
void CopyServersWithLogin(const ManagerViews* views, const ProxyCatalogue* catalogue);
