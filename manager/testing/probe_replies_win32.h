// The probe's socket side that the test runs' engine and the health checks'
// prober share: what has arrived of a server's replies goes to the probe's
// exchange, and what the exchange answers (the login the server asked for)
// goes back to the server.
#pragma once

#include <winsock2.h>

#include <cstddef>
#include <string>

#include "probe_rules.h"

// Sends bytes to the server; nothing when they are empty. A failed send
// shows as the server's close or silence.
void SendProbeBytes(SOCKET socket, const std::string& bytes);

// Gives the bytes received to the probe's exchange: its outcome, and in
// next the bytes to send, if any.
typedef ProbeOutcome (*ProbeReplyFeed)(void* probe, const unsigned char* bytes, size_t size, std::string* next);

// Reads what has arrived of the replies into buffer (size bytes at a time)
// and feeds it to the probe: what the replies decide; Undecided while more
// is to come, once an answer was sent (its reply comes with a notice of its
// own), or once the server closed or failed (closed set).
ProbeOutcome ReadProbeReplies(SOCKET socket, char* buffer, int size, ProbeReplyFeed feed, void* probe, int* closed);
