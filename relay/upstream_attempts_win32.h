// Starting a connection's upstream servers and following how they fare: a
// server whose host is a dotted address is connected at once, a name is
// looked up on a lookup thread first; a failed server hands the connection
// to the next one its route allows, and a connection that can still move
// stays for good once its server has answered. Every function here runs
// with the slot's lock held.
#pragma once

#include <winsock2.h>
#include <windows.h>

// The lookup threads and the stagger thread's event.
int InitUpstreamAttempts();

// Starts the route's next servers until one is under way; closes the slot
// when none is left.
void StartUpstream(int i);

// The started server's connect failed (or its name did not resolve): the
// route decides what comes next.
void StartedServerFailed(int i, int server);

// The started server's connect completed: the connection runs on it from
// now on, its first step sends the client's waiting (or kept) bytes, and the
// client's socket reports all its events. Returns 0 when the slot was closed
// instead (its sockets' events could not be asked for).
int StartedServerConnected(int i, int server);

// The connection's server closed, reset or failed before its first byte
// while the connection could still move: the client's kept bytes go to the
// next server.
void ConnectedServerGone(int i);

// After a step: a connection that could still move stays for good once its
// server has sent a byte, the client has sent more than is kept, or the
// client ended while the server held its bytes; a move to another server
// than the port's current one is then reported.
void FollowRoute(int i);

// The connection stays on its server for good: the port's choice hears
// which servers failed it and which one served it, and what is news for the
// manager is reported (ReportedServer: a move to another server than the
// port's current one, or for a rotating or per-site port a failed server).
void StayAndReport(int i);

// Starts the next server of every connection whose newest server has been
// connecting for StaggerMilliseconds; sleeps until the next is due.
DWORD WINAPI StaggerThread(LPVOID);
