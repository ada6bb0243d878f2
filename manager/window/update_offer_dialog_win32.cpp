/*
 * Shows an update offer in a modal dialog and opens the offer's link on Yes. The
 * UpdateOfferDialogData passed in carries the offer, a pointer to the start-hidden flag, the link
 * opener and an optional slot. The dialog's handle is published in that slot while the dialog is
 * open, and RunUpdateOfferDialog clears the slot afterwards. An offer without a link hides Yes and
 * relabels Cancel.
 */
#include "update_offer_dialog_win32.h"

#include "../resources/resource_ids.h"
#include "../webservice/webservice_texts.h"
#include "manager_views_win32.h"

static UpdateOfferDialogData* DataOf(HWND dialog) {
    return (UpdateOfferDialogData*)GetWindowLongPtrA(dialog, DWLP_USER);
}

static void OpenOffer(HWND dialog, UpdateOfferDialogData* data) {
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)data);
    // The slot holds the live handle only between here and the reset after DialogBoxParamA
    // returns.
    if (data->shownDialog != nullptr) *data->shownDialog = dialog;
    SetWindowTextA(dialog, data->offer->title);
    SetDlgItemTextA(dialog, IDC_OFFER_MESSAGE, data->offer->message);
    SetDlgItemTextA(dialog, IDC_OFFER_CAPTION, data->offer->caption);
    if (!OfferHasLink(data->offer)) {
        ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
        SetDlgItemTextA(dialog, IDCANCEL, OfferCloseText);
    }
}

static void Answer(HWND dialog, UpdateOfferDialogData* data, int id) {
    // Enter on a hidden Yes button must not open anything.
    if (id == IDOK && !OfferHasLink(data->offer)) return;
    // The link opens before the dialog ends, and only for IDOK with a link.
    if (id == IDOK) data->openLink(data->offer->link);
    EndDialog(dialog, id);
}

static INT_PTR CALLBACK UpdateOfferDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    UpdateOfferDialogData* data = DataOf(dialog);
    switch (message) {
    case WM_INITDIALOG: OpenOffer(dialog, (UpdateOfferDialogData*)lParam); return TRUE;
    case WM_COMMAND:
        if (data != nullptr && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
            Answer(dialog, data, LOWORD(wParam));
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    case WM_WINDOWPOSCHANGING:
        // While the main window starts hidden, SWP_SHOWWINDOW is removed so the dialog stays
        // invisible; returning FALSE lets default processing go on.
        if (data != nullptr && *data->startHidden) ((WINDOWPOS*)lParam)->flags &= ~SWP_SHOWWINDOW;
        return FALSE;
    default: return FALSE;
    }
}

INT_PTR RunUpdateOfferDialog(HINSTANCE instance, HWND owner, UpdateOfferDialogData* data) {
    INT_PTR answer = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_UPDATE_OFFER), owner, UpdateOfferDialogProc,
                                     (LPARAM)data);
    // Cleared once the dialog is destroyed, so the slot never holds a stale handle.
    if (data->shownDialog != nullptr) *data->shownDialog = nullptr;
    return answer;
}

// ---- the main window as the update check sees it ----

void WindowUpdateCheck::ShowOffer(const UpdateOffer* offer) {
    // The record lives on this stack frame, which outlasts the modal dialog it is passed to.
    UpdateOfferDialogData data = {offer, &views->startHidden, seams->shellOpen, offerDialog};
    RunUpdateOfferDialog(views->instance, views->window, &data);
}
