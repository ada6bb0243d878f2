/*
 * Runs the three editing dialogs (server, category, mapped port) through one dialog procedure.
 * Each Run function builds an EditDialog naming the kind and its data record, and RunEditDialog
 * opens the matching template modally with that record as the init parameter. WM_INITDIALOG stores
 * the record in DWLP_USER and fills the controls from it. OK reads every box back into the record
 * and runs the dialog_logic checks in order: the first problem goes through the record's
 * messageBox and keeps the dialog open, otherwise the dialog ends with IDOK. A password is read
 * back only after its box sent EN_CHANGE, so a given password comes back as it was.
 */
#include "dialogs_win32.h"

#include "../ports/server_choice_text.h"
#include "../resources/resource_ids.h"
#include "window_texts.h"

const int ServerAddressLimit = 65534;  // add mode: the whole box
// Read limit for every other box; GetDlgItemTextA cuts a longer text to this many characters, so
// 300 typed characters come back as 255.
const int TextBoxLimit = 255;
// A login text one byte longer than its limit is refused, not cut.
const int LoginBoxLimit = (int)MostLoginBytes + 1;
// EM_SETSEL from 0 to 100 selects the whole of any text no longer than 100 characters, so typing
// replaces a default rather than appending to it.
const int SelectDefaultsEnd = 100;

// User name and password stay empty strings, so a new server starts with no login.
ServerDialogData NewServerDialogData() {
    ServerDialogData data;
    data.mode = AddMode;
    data.host = PlaceholderHost;
    data.port = PlaceholderPort;
    data.type = Http;
    return data;
}

// Any kind other than server or category opens the mapped port template.
static int TemplateOf(EditDialogKind kind) {
    if (kind == ServerDialogKind) return IDD_SERVER;
    if (kind == CategoryDialogKind) return IDD_CATEGORY;
    return IDD_MAPPED_PORT;
}

// The buffer holds limit characters plus the terminator; a failed or empty read (length 0) gives
// an empty string, and resize drops the terminator and unused room.
static std::string ReadBox(HWND dialog, int id, int limit) {
    std::string text(limit + 1, '\0');
    int length = GetDlgItemTextA(dialog, id, &text[0], limit + 1);
    text.resize(length > 0 ? length : 0);
    return text;
}

static void SelectDefaults(HWND dialog, int id) { SendDlgItemMessageA(dialog, id, EM_SETSEL, 0, SelectDefaultsEnd); }

static void FocusBox(HWND dialog, int id) { SetFocus(GetDlgItem(dialog, id)); }

// ---- records into the controls ----

static void FillServerDialog(HWND dialog, const ServerDialogData* data) {
    // The Http button is checked for any type but Socks.
    SetDlgItemTextA(dialog, IDC_SERVER_ADDRESS, data->host.c_str());
    SetDlgItemTextA(dialog, IDC_SERVER_PORT, data->port.c_str());
    CheckRadioButton(dialog, IDC_SERVER_HTTP, IDC_SERVER_SOCKS, data->type == Socks ? IDC_SERVER_SOCKS : IDC_SERVER_HTTP);
    SetDlgItemTextA(dialog, IDC_SERVER_USER_NAME, data->userName.c_str());
    SetDlgItemTextA(dialog, IDC_SERVER_PASSWORD, data->password.c_str());
    // The Address box takes the focus; both default texts are selected so typing over either
    // replaces it. Add mode keeps the template's caption.
    FocusBox(dialog, IDC_SERVER_ADDRESS);
    SelectDefaults(dialog, IDC_SERVER_ADDRESS);
    SelectDefaults(dialog, IDC_SERVER_PORT);
    if (data->mode == EditMode) SetWindowTextA(dialog, EditServerCaption);
}

static void FillCategoryDialog(HWND dialog, const CategoryDialogData* data) {
    // In add mode the name box is left as the template has it.
    if (data->mode == EditMode) {
        SetWindowTextA(dialog, EditCategoryCaption);
        SetDlgItemTextA(dialog, IDC_CATEGORY_NAME, data->name.c_str());
    }
    FocusBox(dialog, IDC_CATEGORY_NAME);
}

// The login boxes apply to proxy mode: they take input only while its
// check box is on, and keep their texts while it is off.
static void EnablePortLogin(HWND dialog) {
    // Called once while filling and again on every command from the proxy mode check box.
    BOOL on = IsDlgButtonChecked(dialog, IDC_PORT_PROXY_MODE) == BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, IDC_PORT_USER_NAME), on);
    EnableWindow(GetDlgItem(dialog, IDC_PORT_PASSWORD), on);
}

// "Server choice": its four lines, in the order of the values, the port's selected.
static void FillChoiceList(HWND dialog, int choice) {
    // Lines are added in value order; both this selection and the read-back in
    // ReadMappedPortDialog pass through ChoiceOfListIndex.
    for (int each = 0; each < ServerChoiceCount; ++each)
        SendDlgItemMessageA(dialog, IDC_PORT_CHOICE, CB_ADDSTRING, 0, (LPARAM)ChoiceListText((ServerChoice)each));
    SendDlgItemMessageA(dialog, IDC_PORT_CHOICE, CB_SETCURSEL, (WPARAM)ChoiceOfListIndex(choice), 0);
}

static void FillMappedPortDialog(HWND dialog, const MappedPortDialogData* data) {
    if (data->mode == EditMode) {
        SetWindowTextA(dialog, EditMappedPortCaption);
        SetDlgItemTextA(dialog, IDC_PORT_NAME, data->name.c_str());
        SetDlgItemTextA(dialog, IDC_PORT_NUMBER, data->number.c_str());
    }
    FillChoiceList(dialog, data->choice);
    CheckDlgButton(dialog, IDC_PORT_FAILOVER, data->failover ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_PORT_PROXY_MODE, data->proxyMode ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextA(dialog, IDC_PORT_USER_NAME, data->userName.c_str());
    SetDlgItemTextA(dialog, IDC_PORT_PASSWORD, data->password.c_str());
    // Runs after the proxy mode box is set, so the login boxes open enabled or disabled to match
    // it.
    EnablePortLogin(dialog);
    FocusBox(dialog, IDC_PORT_NAME);
}

static void FillDialog(HWND dialog, EditDialog* edit) {
    if (edit->kind == ServerDialogKind) FillServerDialog(dialog, edit->server);
    else if (edit->kind == CategoryDialogKind) FillCategoryDialog(dialog, edit->category);
    else FillMappedPortDialog(dialog, edit->port);
}

// ---- controls into the records, and their check ----

// The password is read only from a box the user changed: the one given
// stays as it was, byte for byte, however the box showed it.
static DialogProblem ReadServerDialog(HWND dialog, ServerDialogData* data, int passwordChanged) {
    // Add mode reads up to 65534 characters of address, edit mode only 255. The address and port
    // are checked first; the login is checked only when they pass.
    data->host = ReadBox(dialog, IDC_SERVER_ADDRESS, data->mode == AddMode ? ServerAddressLimit : TextBoxLimit);
    data->port = ReadBox(dialog, IDC_SERVER_PORT, TextBoxLimit);
    data->type = IsDlgButtonChecked(dialog, IDC_SERVER_SOCKS) == BST_CHECKED ? Socks : Http;
    data->userName = ReadBox(dialog, IDC_SERVER_USER_NAME, LoginBoxLimit);
    // Without a change the record's password is left as given, even if the box displayed it
    // differently.
    if (passwordChanged) data->password = ReadBox(dialog, IDC_SERVER_PASSWORD, LoginBoxLimit);
    DialogProblem problem = CheckServerDialog(*data, IDC_SERVER_ADDRESS, IDC_SERVER_PORT);
    if (problem.message != nullptr) return problem;
    return CheckServerLogin(*data, IDC_SERVER_USER_NAME, IDC_SERVER_PASSWORD);
}

static DialogProblem ReadCategoryDialog(HWND dialog, CategoryDialogData* data) {
    data->name = ReadBox(dialog, IDC_CATEGORY_NAME, TextBoxLimit);
    return CheckCategoryName(data->name, IDC_CATEGORY_NAME);
}

static DialogProblem ReadMappedPortDialog(HWND dialog, MappedPortDialogData* data,
                                          const std::vector<MappedPort>* rows, int passwordChanged) {
    data->name = ReadBox(dialog, IDC_PORT_NAME, TextBoxLimit);
    // The number is trimmed before the checks, so it is both checked and stored without
    // surrounding blanks.
    data->number = MappedPortNumberText(ReadBox(dialog, IDC_PORT_NUMBER, TextBoxLimit));
    data->choice = ChoiceOfListIndex((int)SendDlgItemMessageA(dialog, IDC_PORT_CHOICE, CB_GETCURSEL, 0, 0));
    data->failover = IsDlgButtonChecked(dialog, IDC_PORT_FAILOVER) == BST_CHECKED;
    data->proxyMode = IsDlgButtonChecked(dialog, IDC_PORT_PROXY_MODE) == BST_CHECKED;
    data->userName = ReadBox(dialog, IDC_PORT_USER_NAME, LoginBoxLimit);
    if (passwordChanged) data->password = ReadBox(dialog, IDC_PORT_PASSWORD, LoginBoxLimit);
    // With no rows given, the duplicate check runs against an empty list.
    static const std::vector<MappedPort> noRows;
    // Checks run in order (name and number, server choice, login) and the first problem found is
    // returned.
    DialogProblem problem =
        CheckMappedPortDialog(*data, rows != nullptr ? *rows : noRows, IDC_PORT_NAME, IDC_PORT_NUMBER);
    if (problem.message != nullptr) return problem;
    problem = CheckMappedPortChoice(*data, IDC_PORT_CHOICE);
    if (problem.message != nullptr) return problem;
    return CheckMappedPortLogin(*data, IDC_PORT_USER_NAME, IDC_PORT_PASSWORD);
}

static DialogProblem ReadDialog(HWND dialog, EditDialog* edit) {
    if (edit->kind == ServerDialogKind) return ReadServerDialog(dialog, edit->server, edit->passwordChanged);
    if (edit->kind == CategoryDialogKind) return ReadCategoryDialog(dialog, edit->category);
    return ReadMappedPortDialog(dialog, edit->port, edit->rows, edit->passwordChanged);
}

// The outcome is kept in the record before EndDialog, because RunEditDialog and the modeless form
// read it from there, not from a return value.
static void EndEditDialog(HWND dialog, EditDialog* edit, int result) {
    edit->ended = 1;
    edit->result = result;
    EndDialog(dialog, result);
}

// On a problem the dialog stays open; the focus moves to the named box after the message box is
// dismissed.
static void OnOk(HWND dialog, EditDialog* edit) {
    DialogProblem problem = ReadDialog(dialog, edit);
    if (problem.message == nullptr) {
        EndEditDialog(dialog, edit, IDOK);
        return;
    }
    UINT icon = problem.icon == IconInformation ? MB_ICONINFORMATION : MB_ICONWARNING;
    edit->messageBox(dialog, problem.message, MessageCaption, MB_OK | icon);
    if (problem.focusControl != 0) FocusBox(dialog, problem.focusControl);
}

// The dialog's Password box; 0 for one without.
static int PasswordBoxOf(EditDialogKind kind) {
    if (kind == ServerDialogKind) return IDC_SERVER_PASSWORD;
    if (kind == MappedPortDialogKind) return IDC_PORT_PASSWORD;
    return 0;
}

static INT_PTR CALLBACK EditDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The record is stored before filling, so the EN_CHANGE that setting the Password box's text
    // sends is counted as a change; the reset below undoes it. Returning FALSE keeps the focus
    // FocusBox set.
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        EditDialog* edit = (EditDialog*)lParam;
        FillDialog(dialog, edit);
        edit->passwordChanged = 0;  // filling the box was no change
        return FALSE;               // the focus is set
    }
    EditDialog* edit = (EditDialog*)GetWindowLongPtrA(dialog, DWLP_USER);
    // Messages that arrive before WM_INITDIALOG find no record and get the default handling.
    if (edit == nullptr || message != WM_COMMAND) return FALSE;
    int passwordBox = PasswordBoxOf(edit->kind);
    if (passwordBox != 0 && LOWORD(wParam) == passwordBox && HIWORD(wParam) == EN_CHANGE)
        edit->passwordChanged = 1;
    else if (edit->kind == MappedPortDialogKind && LOWORD(wParam) == IDC_PORT_PROXY_MODE)
        EnablePortLogin(dialog);
    else if (LOWORD(wParam) == IDOK) OnOk(dialog, edit);
    else if (LOWORD(wParam) == IDCANCEL) EndEditDialog(dialog, edit, 0);
    else return FALSE;
    return TRUE;
}

static int RunEditDialog(HWND owner, EditDialog* edit) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The return value is ignored: the result is 1 only when the record shows an end through OK,
    // so a dialog that never opened gives 0.
    DialogBoxParamA(instance, MAKEINTRESOURCEA(TemplateOf(edit->kind)), owner, EditDialogProc, (LPARAM)edit);
    return edit->ended && edit->result == IDOK;
}

// The modeless form uses the same procedure and record; the caller's record must outlive the
// window, and its ended and result fields show how it closed.
HWND CreateEditDialog(HWND owner, EditDialog* edit) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    return CreateDialogParamA(instance, MAKEINTRESOURCEA(TemplateOf(edit->kind)), owner, EditDialogProc,
                              (LPARAM)edit);
}

int RunServerDialog(HWND owner, MessageBoxFunction messageBox, ServerDialogData* data) {
    // Fields in order: kind, server, category, port, rows, ended, result, messageBox,
    // passwordChanged. Only the kind's data pointer is set, and the dialog starts unended.
    EditDialog edit = {ServerDialogKind, data, nullptr, nullptr, nullptr, 0, 0, messageBox, 0};
    return RunEditDialog(owner, &edit);
}

int RunCategoryDialog(HWND owner, MessageBoxFunction messageBox, CategoryDialogData* data) {
    EditDialog edit = {CategoryDialogKind, nullptr, data, nullptr, nullptr, 0, 0, messageBox, 0};
    return RunEditDialog(owner, &edit);
}

int RunMappedPortDialog(HWND owner, MessageBoxFunction messageBox, MappedPortDialogData* data,
                        const std::vector<MappedPort>* rows) {
    // rows may be null; the duplicate check then sees no rows.
    EditDialog edit = {MappedPortDialogKind, nullptr, nullptr, data, rows, 0, 0, messageBox, 0};
    return RunEditDialog(owner, &edit);
}
