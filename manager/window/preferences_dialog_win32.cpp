#include "preferences_dialog_win32.h"

#include <string>

#include "../resources/resource_ids.h"
#include "dialog_logic.h"
#include "dialogs_win32.h"
#include "main_window_win32.h"
#include "window_texts.h"

// More than any number the boxes take, so that a long paste is refused
// rather than cut to a number in range.
static const int NumberBoxLimit = 32;

static void CheckBox(HWND dialog, int id, int checked) {
    CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

static int Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

static std::string BoxText(HWND dialog, int id) {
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

// OK: the record filled and the dialog ended, or the warning shown and
// the refused box focused.
static void OnOk(HWND dialog, PreferencesData* data) {
    PreferencesNumbers typed = {BoxText(dialog, IDC_PREF_PROBES), BoxText(dialog, IDC_PREF_TIMEOUT)};
    int probes = 0, timeoutSeconds = 0;
    NumberProblem problem = CheckPreferencesNumbers(typed, IDC_PREF_PROBES, IDC_PREF_TIMEOUT, &probes, &timeoutSeconds);
    if (!problem.message.empty()) {
        DialogMessageBox(dialog, problem.message.c_str(), MessageCaption, MB_OK | MB_ICONWARNING);
        HWND box = GetDlgItem(dialog, problem.focusControl);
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
    PreferencesData* data = (PreferencesData*)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG:
        data = (PreferencesData*)lParam;
        SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)data);
        FillPreferences(dialog, data);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && data != nullptr) OnOk(dialog, data);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
        else return FALSE;
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    default: return FALSE;
    }
}

int RunPreferencesDialog(HWND owner, PreferencesData* data) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PREFERENCES), owner, PreferencesDialogProc,
                           (LPARAM)data) == 1;
}

PreferencesData CurrentPreferences(const MainWindow* main) {
    return PreferencesData{main->flags.acceptLocal != 0, main->flags.autorun != 0, main->testing.probes,
                           main->testing.timeoutSeconds};
}

void ApplyPreferences(MainWindow* main, const PreferencesData& data) {
    main->flags.autorun = data.autorun;
    main->flags.acceptLocal = data.localOnly;
    main->state.SetLocalOnly((uint8_t)data.localOnly);
    NotifyAllRelays(&main->ports, &main->host);
    main->state.SetAutorun(data.autorun);
    main->testing.probes = data.probes;
    main->testing.timeoutSeconds = data.timeoutSeconds;
}
