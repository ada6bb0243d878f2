// The relay's listening socket: bound to 127.0.0.1 while the local-only
// flag is on, so that other computers cannot reach the port at all, and to
// every address while it is off; rebound when the flag changes.
#pragma once

#include <winsock2.h>
#include <windows.h>

// Clients wait here while all 64 slots are taken. The system's limit: a
// burst of connects must never find the queue full (a dropped handshake
// leaves the client believing it is connected).
const int ListenBacklog = SOMAXCONN;

// Binds the port for the flag and listens; 0 when the port cannot be bound.
int StartListening(int localOnly);

// Binds the port anew when the flag no longer matches the bound address.
// Clients still in the old backlog are dropped. When the new address cannot
// be bound, the old one is kept; when neither can, the bind-failure message
// is shown and the relay ends.
void FollowLocalOnly(int localOnly);

// "Can't bind to port %d. Another application uses this port.", captioned
// "Tessaron 1.0"; returns once the user has dismissed it.
void ShowBindFailed(int port);
