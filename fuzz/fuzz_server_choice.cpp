// The relay's choice of server driven by a client's hosts and the events of
// its connections in any order: every order must name each server once, and
// the per-site map must stay within its bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ServerChoiceState state;
    InitServerChoice(&state, ChoiceSite);
    ChoiceServers servers = ServersOf(3, 0);
    RelayTicks now = 0xFFFFF000u;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    // A host of up to 7 bytes from the input: short, so that hosts repeat.
    auto host = [&]() {
        std::string text;
        int length = next() % 8;
        for (int i = 0; i < length; ++i) text.push_back((char)(next() | 1));
        return text;
    };
    while (at < size) {
        uint8_t op = next();
        switch (op % 7) {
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
        }
        if (state.siteCount < 0 || state.siteCount > SiteMapSize) __builtin_trap();
    }
    return 0;
}
