#include "update_check_win32.h"

#include "fetch_rules.h"

const size_t VersionReplyCap = 1023;
const size_t VersionReadStep = 1024;

// Waits until the manager has been shown; 0 when the window goes away first.
static int WaitUntilShown(UpdateCheck* check) {
    HANDLE events[2] = {check->shown, check->closing};
    return WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 &&
           WaitForSingleObject(check->closing, 0) != WAIT_OBJECT_0;
}

// On the window thread.
static void ShowOfferCall(void* argument) {
    UpdateCheck* check = (UpdateCheck*)argument;
    check->window->ShowOffer(&check->offer);
}

static DWORD WINAPI CheckForUpdate(void* argument) {
    UpdateCheck* check = (UpdateCheck*)argument;
    if (check->neverResolvable) return 0;
    FetchReply reply;
    FetchRequest request = {check->url.c_str(), VersionReplyCap, VersionReadStep, 0};
    FetchUrl(&check->fetch, request, nullptr, &reply);
    // A reply cut short of its announced length may have lost part of its
    // link: no offer from it.
    if (FetchCancelled(&check->fetch) || reply.text.empty()) return 0;
    if (!reply.capped && JudgeFetch(reply.text.size(), reply.expected, 0) == FetchFailed) return 0;
    if (!ParseVersionReply(reply.text.data(), reply.text.size(), &check->offer)) return 0;
    if (!WaitUntilShown(check)) return 0;
    // A window that is going away has closed its calls: the offer never opens.
    check->calls->RunCall(ShowOfferCall, check);
    return 0;
}

void StartUpdateCheck(UpdateCheck* check, const UpdateCheckStart& start) {
    InitFetch(&check->fetch);
    check->url = start.url;
    check->neverResolvable = start.neverResolvable;
    check->calls = start.calls;
    check->window = start.window;
    check->shown = start.shown;
    check->closing = start.closing;
    check->thread = CreateThread(nullptr, 0, CheckForUpdate, check, 0, nullptr);
}

void CancelUpdateCheck(UpdateCheck* check) {
    if (check->thread != nullptr) CancelFetch(&check->fetch);
}

int EndUpdateCheck(UpdateCheck* check, DWORD milliseconds) {
    if (check->thread == nullptr) return 1;
    if (WaitForSingleObject(check->thread, milliseconds) != WAIT_OBJECT_0) return 0;
    CloseHandle(check->thread);
    check->thread = nullptr;
    DeleteFetch(&check->fetch);
    return 1;
}
