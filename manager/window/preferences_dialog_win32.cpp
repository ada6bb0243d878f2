/*
 * Runs the modal Preferences dialog over a PreferencesData record, and moves the record to and
 * from the manager's models. RunPreferencesDialog passes a PreferencesDialog through the dialog's
 * init parameter; the procedure keeps it in DWLP_USER and fills the controls from it. On OK, the
 * two number boxes are checked through CheckPreferencesNumbers before anything is written back, so
 * the record changes only on a valid OK; Cancel and Close leave it as it was. The caller reads the
 * values with CurrentPreferences, runs the dialog, and passes the record to ApplyPreferences when
 * the dialog returns 1.
 */
#include "preferences_dialog_win32.h"

#include <string>

#include "../resources/resource_ids.h"
#include "dialog_logic.h"
#include "manager_models_win32.h"
#include "window_texts.h"

// More than any number the boxes take, so that a long paste is refused
// rather than cut to a number in range.
static const int NumberBoxLimit = 32;

static void CheckBox(HWND dialog, int id, int checked) {
    CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

static int Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

static std::string BoxText(HWND dialog, int id) {
    // Room for NumberBoxLimit characters plus the terminator; since EM_LIMITTEXT caps typing at
    // the same count, the whole box text fits.
    char text[NumberBoxLimit + 1] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

static void FillPreferences(HWND dialog, const PreferencesData* data) {
    CheckBox(dialog, IDC_PREF_LOCAL_ONLY, data->localOnly);
    CheckBox(dialog, IDC_PREF_AUTORUN, data->autorun);
    for (int id : {IDC_PREF_PROBES, IDC_PREF_TIMEOUT}) SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, NumberBoxLimit, 0);
    SetDlgItemInt(dialog, IDC_PREF_PROBES, (UINT)data->probes, FALSE);
    SetDlgItemInt(dialog, IDC_PREF_TIMEOUT, (UINT)data->timeoutSeconds, FALSE);
}

// One opening: the record it fills and where its warnings go.
struct PreferencesDialog {
    PreferencesData* data;
    MessageBoxFunction messageBox;
};

// OK: the record filled and the dialog ended, or the warning shown and
// the refused box focused.
static void OnOk(HWND dialog, PreferencesDialog* preferences) {
    PreferencesData* data = preferences->data;
    PreferencesNumbers typed = {BoxText(dialog, IDC_PREF_PROBES), BoxText(dialog, IDC_PREF_TIMEOUT)};
    int probes = 0, timeoutSeconds = 0;
    // The box ids go in so that the problem returned can name the box to focus.
    NumberProblem problem = CheckPreferencesNumbers(typed, IDC_PREF_PROBES, IDC_PREF_TIMEOUT, &probes, &timeoutSeconds);
    if (!problem.message.empty()) {
        preferences->messageBox(dialog, problem.message.c_str(), MessageCaption, MB_OK | MB_ICONWARNING);
        HWND box = GetDlgItem(dialog, problem.focusControl);
        // WM_NEXTDLGCTL with TRUE in lParam takes the control's handle and moves focus through the
        // dialog manager, which keeps the default button right; EM_SETSEL from 0 to -1 then
        // selects all of the box's text, so typing replaces it.
        SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)box, TRUE);
        SendMessageA(box, EM_SETSEL, 0, -1);
        return;
    }
    data->localOnly = Checked(dialog, IDC_PREF_LOCAL_ONLY);
    data->autorun = Checked(dialog, IDC_PREF_AUTORUN);
    data->probes = probes;
    data->timeoutSeconds = timeoutSeconds;
    EndDialog(dialog, 1);
}

static INT_PTR CALLBACK PreferencesDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG stores the pointer, which is why IDOK checks it before use.
    PreferencesDialog* preferences = (PreferencesDialog*)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG:
        preferences = (PreferencesDialog*)lParam;
        SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)preferences);
        FillPreferences(dialog, preferences->data);
        return TRUE;
    case WM_COMMAND:
        // Returning TRUE tells the dialog manager the command was handled; other commands fall
        // through to FALSE.
        if (LOWORD(wParam) == IDOK && preferences != nullptr) OnOk(dialog, preferences);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
        else return FALSE;
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    default: return FALSE;
    }
}

int RunPreferencesDialog(HWND owner, MessageBoxFunction messageBox, PreferencesData* data) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    PreferencesDialog preferences = {data, messageBox};
    // DialogBoxParamA returns EndDialog's value: 1 comes only from a valid OK, while Cancel, Close
    // and a failed creation (-1) all give 0 here.
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PREFERENCES), owner, PreferencesDialogProc,
                           (LPARAM)&preferences) == 1;
}

PreferencesData CurrentPreferences(const ManagerFlags& flags, const TestingSettings& testing) {
    // The flags are turned into 0 or 1 with != 0.
    return PreferencesData{flags.localOnly != 0, flags.autorun != 0, testing.probes, testing.timeoutSeconds};
}

void ApplyPreferences(ManagerModels* models, ManagerStateAccess* state, const PreferencesData& data) {
    models->flags.autorun = data.autorun;
    models->flags.localOnly = data.localOnly;
    // The relays are notified only after the settings' access holds the new local-only value.
    state->SetLocalOnly((uint8_t)data.localOnly);
    NotifyAllRelays(&models->ports, &models->host);
    state->SetAutorun(data.autorun);
    models->testSettings.probes = data.probes;
    models->testSettings.timeoutSeconds = data.timeoutSeconds;
}
