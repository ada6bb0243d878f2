// The Preferences dialog (resource 107): the relays' local-only flag, the
// start at logon, and the servers a test probes at once and its time-out.
// OK applies them at once (the numbers for the next test run); config.ini
// takes them at Exit.
#pragma once

#include <windows.h>

#include "../catalogue/settings.h"
#include "../testing/testing_settings.h"
#include "platform_seams_win32.h"

struct ManagerModels;

struct PreferencesData {
    int localOnly;       // relays accept only clients of this computer
    int autorun;         // start hidden at logon
    int probes;          // servers tested at once
    int timeoutSeconds;  // a probe's time-out
};

// Modal: 1 when closed with OK (the record then holds the dialog's values).
// OK with a number out of its range shows a warning that names the range
// through messageBox (the seams' one), and the dialog stays open.
int RunPreferencesDialog(HWND owner, MessageBoxFunction messageBox, PreferencesData* data);

// The manager's settings as the dialog shows them.
PreferencesData CurrentPreferences(const ManagerFlags& flags, const TestingSettings& testing);
// Into the flags, the shared port table (every relay told at once) and the
// start-at-logon value, the last two through the settings' access, and the
// testing settings for the next test run.
void ApplyPreferences(ManagerModels* models, ManagerStateAccess* state, const PreferencesData& data);
