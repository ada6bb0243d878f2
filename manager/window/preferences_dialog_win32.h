// The Preferences dialog (resource 107): the relays' local-only flag and
// the start at logon. OK applies both at once; config.ini takes them at Exit.
#pragma once

#include <windows.h>

#include "../catalogue/settings.h"

struct ManagerModels;

struct PreferencesData {
    int localOnly;  // relays accept only clients of this computer
    int autorun;    // start hidden at logon
};

// Modal: 1 when closed with OK (the record then holds the boxes' states).
int RunPreferencesDialog(HWND owner, PreferencesData* data);

// The manager's flags as the dialog shows them.
PreferencesData CurrentPreferences(const ManagerFlags& flags);
// Into the flags, the shared port table (every relay told at once) and the
// start-at-logon value, the last two through the settings' access.
void ApplyPreferences(ManagerModels* models, ManagerStateAccess* state, const PreferencesData& data);
