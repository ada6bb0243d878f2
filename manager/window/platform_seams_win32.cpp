/*
 * Fills the platform record with the real Windows calls, and reads that record's clock as a check
 * time to the minute.
 */
#include "platform_seams_win32.h"

static const char* const OpenVerb = "open";
static const UINT ProbeTickMilliseconds = 1000;

// Failures are silent.
static void OpenWithShell(const char* target) {
    ShellExecuteA(nullptr, OpenVerb, target, nullptr, nullptr, SW_SHOWNORMAL);
}

static int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    // The wrapper fits MessageBoxA to MessageBoxFunction, which has no WINAPI calling convention.
    return MessageBoxA(owner, text, caption, type);
}

PlatformSeams SystemSeams() {
    PlatformSeams seams;
    seams.shellOpen = OpenWithShell;
    seams.messageBox = ShowMessageBox;
    seams.saveDialog = GetSaveFileNameA;
    seams.openDialog = GetOpenFileNameA;
    seams.notifyIcon = Shell_NotifyIconA;
    seams.localTime = GetLocalTime;
    // One second between the Testing Servers dialog's timer ticks; a test can put a different tick
    // in its own record.
    seams.probeTickMilliseconds = ProbeTickMilliseconds;
    return seams;
}

CheckTime CheckTimeNow(const PlatformSeams* seams) {
    SYSTEMTIME now = {};
    seams->localTime(&now);
    // Seconds and milliseconds are dropped: 14:05:59 becomes hour 14, minute 5.
    return CheckTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute};
}
