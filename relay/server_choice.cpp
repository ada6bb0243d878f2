#include "server_choice.h"

#include <cstring>

#include "../shared/address_text.h"

// Differences of the wrapping clock from half its range on are times before
// the start, not 24 days after it.
static const RelayTicks LatestElapsed = 0x7FFFFFFF;

static RelayTicks Elapsed(RelayTicks since, RelayTicks now) {
    RelayTicks elapsed = now - since;
    return elapsed <= LatestElapsed ? elapsed : 0;
}

static const uint64_t HashStart = 14695981039346656037ull;
static const uint64_t HashPrime = 1099511628211ull;

static uint64_t HashByte(uint64_t hash, unsigned char byte) { return (hash ^ byte) * HashPrime; }

// Never 0, which marks a free entry.
static uint64_t Nonzero(uint64_t hash) { return hash != 0 ? hash : 1; }

// A host's identity: its name without regard to case.
static uint64_t HostIdentity(const char* host) {
    uint64_t hash = HashStart;
    for (int i = 0; host[i] != '\0' && i < 255; ++i) hash = HashByte(hash, (unsigned char)LowerAscii(host[i]));
    return Nonzero(hash);
}

// A server's identity: its address (the host without regard to case, the
// first 63 characters, as SameAddress compares) and its user name.
static uint64_t ServerIdentity(const ChoiceServers* servers, int index) {
    uint64_t hash = HashStart;
    const char* address = servers->address[index];
    int inHost = 1;
    for (int i = 0; address[i] != '\0' && i < PortServerSize - 1; ++i) {
        if (address[i] == ':') inHost = 0;
        hash = HashByte(hash, (unsigned char)(inHost ? LowerAscii(address[i]) : address[i]));
    }
    hash = HashByte(hash, 0);
    const char* userName = servers->userName[index] != nullptr ? servers->userName[index] : "";
    for (int i = 0; userName[i] != '\0' && i < LoginTextSize - 1; ++i) hash = HashByte(hash, (unsigned char)userName[i]);
    return Nonzero(hash);
}

// The servers' count within the arrays, whatever a caller set.
static int CountOf(const ChoiceServers* servers) {
    if (servers->count < 0) return 0;
    return servers->count < RouteServerCount ? servers->count : RouteServerCount;
}

static int IsHere(const ChoiceServers* servers, const char* address) {
    for (int i = 0; i < servers->count; ++i) {
        if (SameAddress(servers->address[i], address)) return 1;
    }
    return 0;
}

void ChoiceServersOfCandidates(ChoiceServers* servers, const char* current, const FailoverCandidates* candidates) {
    std::memset(servers, 0, sizeof *servers);
    servers->address[0] = current;
    servers->userName[0] = "";
    servers->count = 1;
    if (!candidates->enabled) return;
    int count = candidates->count < FailoverCandidateCount ? candidates->count : FailoverCandidateCount;
    for (int i = 0; i < count && servers->count < RouteServerCount; ++i) {
        const char* server = candidates->servers[i];
        if (server[0] == '\0' || IsHere(servers, server)) continue;
        servers->address[servers->count] = server;
        servers->userName[servers->count] = "";
        ++servers->count;
    }
}

void ChoiceServersOfPortServers(ChoiceServers* servers, const PortServers* setting) {
    std::memset(servers, 0, sizeof *servers);
    int count = setting->count < RouteServerCount ? setting->count : RouteServerCount;
    for (int i = 0; i < count; ++i) {
        servers->address[i] = setting->servers[i].address;
        servers->userName[i] = setting->servers[i].login.userName;
    }
    servers->count = count > 0 ? count : 0;
}

static int KnownChoice(int choice) { return choice >= 0 && choice < ServerChoiceCount ? choice : ChoiceStay; }

void InitServerChoice(ServerChoiceState* state, int choice) {
    std::memset(state, 0, sizeof *state);
    state->choice = KnownChoice(choice);
}

void SetServerChoice(ServerChoiceState* state, int choice) { state->choice = KnownChoice(choice); }

static int HasFailed(const ServerChoiceState* state, uint64_t server, RelayTicks now) {
    for (const LatelyFailedServer& failed : state->failed) {
        if (failed.server == server && Elapsed(failed.at, now) < FailedSkipMilliseconds) return 1;
    }
    return 0;
}

// The next server in turn from the state's turn on that has not failed (the
// one in turn when all have); the turn moves past it.
static int NextInTurn(ServerChoiceState* state, const ChoiceServers* servers, RelayTicks now) {
    int count = CountOf(servers);
    int start = (int)(state->turn % (uint32_t)count);
    int chosen = start;
    for (int step = 0; step < count; ++step) {
        int index = (start + step) % count;
        if (!HasFailed(state, ServerIdentity(servers, index), now)) {
            chosen = index;
            break;
        }
    }
    state->turn = (uint32_t)(chosen + 1) % (uint32_t)count;
    return chosen;
}

static int IndexOfIdentity(const ChoiceServers* servers, uint64_t identity) {
    for (int i = 0; i < CountOf(servers); ++i) {
        if (ServerIdentity(servers, i) == identity) return i;
    }
    return -1;
}

// The host's entry, -1 when it has none; entries past their keeping are
// freed on the way.
static int FindSite(ServerChoiceState* state, uint64_t host, RelayTicks now) {
    int found = -1;
    for (int i = 0; i < state->siteCount; ++i) {
        SiteEntry& entry = state->sites[i];
        if (entry.host == 0) continue;
        if (entry.open <= 0 && Elapsed(entry.lastUsed, now) >= SiteKeepMilliseconds) {
            entry.host = 0;
            continue;
        }
        if (entry.host == host) found = i;
    }
    return found;
}

// An entry for a new host: a free one, or the one whose last connection is
// oldest when all are taken (open connections or not: the map stays bounded).
static int NewSite(ServerChoiceState* state, RelayTicks now) {
    for (int i = 0; i < state->siteCount; ++i) {
        if (state->sites[i].host == 0) return i;
    }
    if (state->siteCount < SiteMapSize) return state->siteCount++;
    int oldest = 0;
    for (int i = 1; i < SiteMapSize; ++i) {
        if (Elapsed(state->sites[i].lastUsed, now) > Elapsed(state->sites[oldest].lastUsed, now)) oldest = i;
    }
    return oldest;
}

static int HasHost(const char* host) { return host != nullptr && host[0] != '\0'; }

// The server of the host: its remembered one while it is among the servers
// and has not failed, otherwise the next in turn, remembered from now on.
static int SiteServer(ServerChoiceState* state, const ChoiceServers* servers, const char* host, RelayTicks now) {
    uint64_t hostIdentity = HostIdentity(host);
    int site = FindSite(state, hostIdentity, now);
    if (site >= 0) {
        int index = IndexOfIdentity(servers, state->sites[site].server);
        if (index >= 0 && !HasFailed(state, state->sites[site].server, now)) {
            state->sites[site].lastUsed = now;
            ++state->sites[site].open;
            return index;
        }
    } else {
        site = NewSite(state, now);
        state->sites[site].open = 0;
    }
    int chosen = NextInTurn(state, servers, now);
    state->sites[site].host = hostIdentity;
    state->sites[site].server = ServerIdentity(servers, chosen);
    state->sites[site].lastUsed = now;
    ++state->sites[site].open;
    return chosen;
}

int ChooseServerOrder(ServerChoiceState* state, const ChoiceServers* servers, const char* host, RelayTicks now,
                      int order[RouteServerCount]) {
    int count = CountOf(servers);
    if (count <= 0) return 0;
    int chosen = 0;
    if (state->choice == ChoiceRotate) {
        chosen = NextInTurn(state, servers, now);
    } else if (state->choice == ChoiceSite && HasHost(host)) {
        chosen = SiteServer(state, servers, host, now);
    }
    int placed = 0;
    order[placed++] = chosen;
    // The others in the port's order, those that failed lately last.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            if (i == chosen) continue;
            int failed = HasFailed(state, ServerIdentity(servers, i), now);
            if (failed == pass) order[placed++] = i;
        }
    }
    return placed;
}

// The entry of a failed server: its own, else a free or lapsed one, else
// the one that failed longest ago.
static int FailedPlace(const ServerChoiceState* state, uint64_t server, RelayTicks now) {
    for (int i = 0; i < RouteServerCount; ++i) {
        if (state->failed[i].server == server) return i;
    }
    int oldest = 0;
    for (int i = 0; i < RouteServerCount; ++i) {
        const LatelyFailedServer& failed = state->failed[i];
        if (failed.server == 0 || Elapsed(failed.at, now) >= FailedSkipMilliseconds) return i;
        if (Elapsed(failed.at, now) > Elapsed(state->failed[oldest].at, now)) oldest = i;
    }
    return oldest;
}

void NoteChoiceServerFailed(ServerChoiceState* state, const ChoiceServers* servers, int index, RelayTicks now) {
    if (index < 0 || index >= CountOf(servers)) return;
    uint64_t server = ServerIdentity(servers, index);
    int place = FailedPlace(state, server, now);
    state->failed[place].server = server;
    state->failed[place].at = now;
}

void NoteChoiceServerServed(ServerChoiceState* state, const ChoiceServers* servers, int index, const char* host,
                            RelayTicks now) {
    if (index < 0 || index >= CountOf(servers)) return;
    uint64_t server = ServerIdentity(servers, index);
    for (LatelyFailedServer& failed : state->failed) {
        if (failed.server == server) failed.server = 0;
    }
    if (state->choice != ChoiceSite || !HasHost(host)) return;
    uint64_t hostIdentity = HostIdentity(host);
    int site = FindSite(state, hostIdentity, now);
    if (site < 0) {
        site = NewSite(state, now);
        state->sites[site].open = 0;
    }
    state->sites[site].host = hostIdentity;
    state->sites[site].server = server;
    state->sites[site].lastUsed = now;
}

void NoteSiteConnectionEnded(ServerChoiceState* state, const char* host, RelayTicks now) {
    if (!HasHost(host)) return;
    int site = FindSite(state, HostIdentity(host), now);
    if (site < 0) return;
    if (state->sites[site].open > 0) --state->sites[site].open;
    state->sites[site].lastUsed = now;
}

void ArrangeCandidates(const ChoiceServers* servers, const int order[RouteServerCount], int count,
                       char first[PortServerSize], FailoverCandidates* rest) {
    ClearCandidates(rest);
    first[0] = '\0';
    if (count <= 0) return;
    CopyText(first, PortServerSize, servers->address[order[0]]);
    rest->enabled = 1;
    for (int i = 1; i < count && i < RouteServerCount; ++i) AddCandidate(rest, servers->address[order[i]]);
}

void ArrangePortServers(const PortServers* setting, const int order[RouteServerCount], int count, PortServers* out) {
    *out = *setting;
    int servers = setting->count < RouteServerCount ? setting->count : RouteServerCount;
    int placed = 0;
    for (int i = 0; i < count && i < RouteServerCount; ++i) {
        if (order[i] < 0 || order[i] >= servers) continue;
        out->servers[placed++] = setting->servers[order[i]];
    }
    out->count = placed;
}
