// The relay's choice of server driven by a client's hosts and the events of
// its connections in any order: every order must name each server once, and
// the per-site map must stay within its bound. Whole connections too: a
// route planned by the choice, its servers failing or serving as the input
// says, the notes told at its commit and its end, and its news naming a
// server of its route.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "relay/connection_choice.h"
#include "relay/server_choice.h"

static const char* const Addresses[RouteServerCount] = {"a:1", "B:2", "c:3", "a:1", "d:4", "e:5", "f:6", "g:7", "h:8"};
static const char* const UserNames[RouteServerCount] = {"", "", "", "ann", "", "bob", "", "", ""};

static ChoiceServers ServersOf(int count, int shift) {
    ChoiceServers servers;
    std::memset(&servers, 0, sizeof servers);
    servers.count = count;
    for (int i = 0; i < count; ++i) {
        servers.address[i] = Addresses[(i + shift) % RouteServerCount];
        servers.userName[i] = UserNames[(i + shift) % RouteServerCount];
    }
    return servers;
}

// One connection carried through the route: each server started fails or
// connects as the input says; a connected one may commit.
static void Connection(ServerChoiceState* state, const ChoiceServers* servers, const std::string& host,
                       RelayTicks now, uint8_t (*next)(void*), void* input) {
    UpstreamRoute route;
    ConnectionChoice connection;
    ClearConnectionChoice(&connection);
    if (!PlanChosenRoute(&route, &connection, state, servers, host.c_str(), now)) return;
    if (route.count < 1 || route.count > servers->count) __builtin_trap();
    if (connection.current < -1 || connection.current >= route.count) __builtin_trap();
    for (int server = StartNextServer(&route, now); server >= 0; server = StartNextServer(&route, now)) {
        uint8_t fate = next(input) % 3;
        if (fate == 0) {
            ServerFailed(&route, server);
            continue;
        }
        ServerConnected(&route, server, now);
        if (fate == 2) CommitRoute(&route);
        break;
    }
    ChoiceServers routeServers;
    ChoiceServersOfRoute(&routeServers, &route, nullptr);
    for (ChoiceMoment moment : {ChoiceConnectionCommitted, ChoiceConnectionEnded}) {
        ChoiceNotes notes;
        TakeChoiceNotes(&connection, &route, moment, &notes);
        if (notes.failedCount < 0 || notes.failedCount > route.count || notes.served >= route.count) __builtin_trap();
        for (int i = 0; i < notes.failedCount; ++i) {
            if (route.attempts[notes.failed[i]] != AttemptFailed) __builtin_trap();
        }
        ApplyChoiceNotes(state, &routeServers, &notes, host.c_str(), now);
        int reported = ReportedServer(&connection, &route);
        if (reported < -1 || reported >= route.count) __builtin_trap();
    }
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
};

static uint8_t NextByte(void* input) {
    Input* in = (Input*)input;
    return in->at < in->size ? in->data[in->at++] : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ServerChoiceState state;
    InitServerChoice(&state, ChoiceSite);
    ChoiceServers servers = ServersOf(3, 0);
    RelayTicks now = 0xFFFFF000u;
    Input input = {data, size, 0};
    size_t& at = input.at;
    auto next = [&]() -> uint8_t { return NextByte(&input); };
    // A host of up to 7 bytes from the input: short, so that hosts repeat.
    auto host = [&]() {
        std::string text;
        int length = next() % 8;
        for (int i = 0; i < length; ++i) text.push_back((char)(next() | 1));
        return text;
    };
    while (at < size) {
        uint8_t op = next();
        switch (op % 8) {
        case 0: {
            std::string name = host();
            int order[RouteServerCount];
            int count = ChooseServerOrder(&state, &servers, name.c_str(), now, order);
            if (count != servers.count) __builtin_trap();
            int seen = 0;
            for (int i = 0; i < count; ++i) {
                if (order[i] < 0 || order[i] >= count || (seen & (1 << order[i]))) __builtin_trap();
                seen |= 1 << order[i];
            }
            break;
        }
        case 1: NoteChoiceServerFailed(&state, &servers, (int)next() % 12 - 1, now); break;
        case 2: {
            int index = (int)next() % 12 - 1;
            std::string name = host();
            NoteChoiceServerServed(&state, &servers, index, name.c_str(), now);
            break;
        }
        case 3: NoteSiteConnectionEnded(&state, host().c_str(), now); break;
        case 4: now += (RelayTicks)next() << (next() % 24); break;
        case 5: servers = ServersOf(next() % (RouteServerCount + 1), next()); break;
        case 6: SetServerChoice(&state, (int)next() - 2); break;
        case 7: {
            std::string name = host();
            Connection(&state, &servers, name, now, NextByte, &input);
            break;
        }
        }
        if (state.siteCount < 0 || state.siteCount > SiteMapSize) __builtin_trap();
    }
    return 0;
}
