// The update check: once per start a thread of its own asks the web service
// for its newest version and, when it is newer, shows the offer.
#pragma once

#include <windows.h>

#include <string>

#include "../window_calls.h"
#include "internet_win32.h"
#include "version_reply.h"

// The check's own callback: the thread calls it only through WindowCalls,
// on the window thread.
class UpdateCheckWindow {
public:
    virtual ~UpdateCheckWindow() {}
    // Shows the offer and returns when the user has answered it.
    virtual void ShowOffer(const UpdateOffer* offer) = 0;
};

struct UpdateCheck {
    Fetch fetch;
    HANDLE thread;
    std::string url;
    int neverResolvable;
    WindowCalls* calls;
    UpdateCheckWindow* window;
    // An offer waits until the manager has been shown (shown is set), and
    // is dropped when the window goes away first (closing is set).
    HANDLE shown;
    HANDLE closing;
    UpdateOffer offer;
};

// Where and whom the check asks, and how it reaches the window.
struct UpdateCheckStart {
    const char* url;
    int neverResolvable;
    WindowCalls* calls;
    UpdateCheckWindow* window;
    HANDLE shown;
    HANDLE closing;
};

// Starts CheckForUpdate; nothing happens when no thread can be started.
void StartUpdateCheck(UpdateCheck* check, const UpdateCheckStart& start);
// The transfer stops (a WinINet call blocked under wine may still take its
// time). A thread waiting to be shown goes on when closing is set.
void CancelUpdateCheck(UpdateCheck* check);
// Waits at most the time for the thread's end; 1 once it has ended (or
// never started), its record then free for the next check. A thread that
// does not end in time keeps its record.
int EndUpdateCheck(UpdateCheck* check, DWORD milliseconds);
