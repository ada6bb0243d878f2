#include "probe_replies_win32.h"

void SendProbeBytes(SOCKET socket, const std::string& bytes) {
    if (!bytes.empty()) send(socket, bytes.data(), (int)bytes.size(), 0);
}

ProbeOutcome ReadProbeReplies(SOCKET socket, char* buffer, int size, ProbeReplyFeed feed, void* probe, int* closed) {
    std::string next;
    for (;;) {
        int received = recv(socket, buffer, size, 0);
        if (received > 0) {
            next.clear();
            ProbeOutcome outcome = feed(probe, (const unsigned char*)buffer, (size_t)received, &next);
            if (outcome != ProbeUndecided) return outcome;
            // The login the server asked for: its answer comes with a notice
            // of its own, nothing of it can be here yet.
            if (!next.empty()) {
                SendProbeBytes(socket, next);
                return ProbeUndecided;
            }
            continue;
        }
        // Nothing to read after all: the rest of the reply is still to come.
        if (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return ProbeUndecided;
        *closed = 1;
        return ProbeUndecided;
    }
}
