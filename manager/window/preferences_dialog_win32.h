// The Preferences dialog (resource 107): the relays' local-only flag, the
// start at logon, and the servers a test probes at once and its time-out.
// OK applies them at once (the numbers for the next test run); config.ini
// takes them at Exit.
#pragma once

#include <windows.h>

struct MainWindow;

struct PreferencesData {
    int localOnly;       // relays accept only clients of this computer
    int autorun;         // start hidden at logon
    int probes;          // servers tested at once
    int timeoutSeconds;  // a probe's time-out
};

// Modal: 1 when closed with OK (the record then holds the dialog's values).
// OK with a number out of its range shows a warning that names the range,
// and the dialog stays open.
int RunPreferencesDialog(HWND owner, PreferencesData* data);

// The manager's settings as the dialog shows them.
PreferencesData CurrentPreferences(const MainWindow* main);
// Into the flags, the shared port table (every relay told at once), the
// start-at-logon value and the testing settings.
void ApplyPreferences(MainWindow* main, const PreferencesData& data);
