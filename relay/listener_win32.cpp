/*
 * Opens the relay's IPv4 listening socket on Relay.port, bound to loopback or to all addresses.
 * When the local-only flag changes, it swaps the socket under Relay.listenLock. Listen does the
 * socket work, and StartListening records the first socket. FollowLocalOnly closes and rebinds the
 * socket, falls back to the other address, or ends the relay.
 */
#include "listener_win32.h"

#include <cstdio>

#include "connection_slots_win32.h"
#include "manager_watch_win32.h"
#include "relay_state_win32.h"
#include "relay_texts.h"

static const u_long LoopbackAddress = 0x7F000001;  // 127.0.0.1

static SOCKET Listen(int toLoopback) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    // The socket is tied to Relay.listenEvent before bind and listen, so the first queued connect
    // already signals it.
    WSAEventSelect(s, Relay.listenEvent, FD_ACCEPT);
    SizeSocketBuffers(s);
    sockaddr_in local;
    ZeroMemory(&local, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(toLoopback ? LoopbackAddress : INADDR_ANY);
    local.sin_port = htons((u_short)Relay.port);
    if (bind(s, (sockaddr*)&local, sizeof local) == SOCKET_ERROR || listen(s, ListenBacklog) == SOCKET_ERROR) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

int StartListening(int localOnly) {
    SOCKET s = Listen(localOnly);
    if (s == INVALID_SOCKET) return 0;
    EnterCriticalSection(&Relay.listenLock);
    Relay.listenSocket = s;
    Relay.boundToLoopback = localOnly;
    LeaveCriticalSection(&Relay.listenLock);
    return 1;
}

void FollowLocalOnly(int localOnly) {
    // The flag is made 0 or 1 so that it compares with boundToLoopback.
    localOnly = localOnly != 0;
    if (Relay.listenSocket == INVALID_SOCKET || Relay.boundToLoopback == localOnly) return;
    EnterCriticalSection(&Relay.listenLock);
    closesocket(Relay.listenSocket);
    int bound = localOnly;
    SOCKET s = Listen(bound);
    if (s == INVALID_SOCKET) {
        // This falls back to the address the flag did not ask for; bound records which address
        // took.
        bound = !localOnly;
        s = Listen(bound);
    }
    Relay.listenSocket = s;
    Relay.boundToLoopback = bound;
    LeaveCriticalSection(&Relay.listenLock);
    // The lock is released before the message box, which waits for the user.
    if (s == INVALID_SOCKET) {
        ShowBindFailed(Relay.port);
        EndRelay();
    }
}

void ShowBindFailed(int port) {
    char text[128];
    std::snprintf(text, sizeof text, BindFailedFormat, port);
    MessageBoxA(nullptr, text, RelayCaption, MB_ICONERROR | MB_OK);
}
