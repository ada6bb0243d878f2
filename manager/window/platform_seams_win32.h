// What the manager asks of the platform that tests replace, in one record:
// the shell's "open", message boxes, the file dialogs, the notification
// icon, the clock of the last checks and the test run's tick. The program
// uses SystemSeams(); a test puts its recorders in a window's record.
#pragma once

#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include "../catalogue/proxy_server.h"

typedef void (*ShellOpenFunction)(const char* target);
typedef int (*MessageBoxFunction)(HWND owner, const char* text, const char* caption, UINT type);
typedef BOOL(WINAPI* FileDialogFunction)(OPENFILENAMEA* request);
typedef BOOL(WINAPI* NotifyIconFunction)(DWORD message, NOTIFYICONDATAA* data);
typedef void(WINAPI* LocalTimeFunction)(SYSTEMTIME* now);

struct PlatformSeams {
    ShellOpenFunction shellOpen;    // links and files for the system's handler
    MessageBoxFunction messageBox;  // Exit's question, the dialogs' validation messages
    FileDialogFunction saveDialog;  // Export
    FileDialogFunction openDialog;  // Import
    NotifyIconFunction notifyIcon;  // adds and deletes the tray icon
    LocalTimeFunction localTime;    // the time of a verdict
    UINT probeTickMilliseconds;     // the Testing Servers dialog's timer
};

// The platform itself: ShellExecuteA "open", MessageBoxA, the common file
// dialogs, Shell_NotifyIconA, GetLocalTime, a tick of one second.
PlatformSeams SystemSeams();

// The seams' clock as a last check: the local time, to the minute.
CheckTime CheckTimeNow(const PlatformSeams* seams);
