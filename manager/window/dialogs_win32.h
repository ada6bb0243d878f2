// The three editing dialogs (resources 104, 129, 105): each opens over its
// owner with a data record, and on OK hands the record back filled in.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "dialog_logic.h"
#include "platform_seams_win32.h"

struct CategoryDialogData {
    DialogMode mode;
    std::string name;
};

// A new server: placeholder host, port 8080, Http, no login.
ServerDialogData NewServerDialogData();

// Modal: 1 when closed with OK (the record then holds what was typed). A
// validation message goes through messageBox (the seams' one).
int RunServerDialog(HWND owner, MessageBoxFunction messageBox, ServerDialogData* data);
int RunCategoryDialog(HWND owner, MessageBoxFunction messageBox, CategoryDialogData* data);
int RunMappedPortDialog(HWND owner, MessageBoxFunction messageBox, MappedPortDialogData* data,
                        const std::vector<MappedPort>* rows);

enum EditDialogKind { ServerDialogKind, CategoryDialogKind, MappedPortDialogKind };

// One open dialog: its record and, once closed, how.
struct EditDialog {
    EditDialogKind kind;
    ServerDialogData* server;
    CategoryDialogData* category;
    MappedPortDialogData* port;
    const std::vector<MappedPort>* rows;
    int ended;
    int result;                     // 1 OK, 0 Cancel
    MessageBoxFunction messageBox;  // the validation messages
    int passwordChanged;            // the Password box changed since the dialog opened
};

// The same dialogs modeless (for tests): driven through their messages.
HWND CreateEditDialog(HWND owner, EditDialog* dialog);
