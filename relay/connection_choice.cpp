/*
 * Ties one connection to its port's shared server choice. PlanChosenRoute orders the route by the
 * choice and records which route index is the entry's current server. TakeChoiceNotes gathers the
 * route indices that failed or served, and whether a site's end is due, at commit or at the end.
 * ApplyChoiceNotes hands these to the ServerChoiceState, and ReportedServer decides what the
 * manager hears. The outcomeNoted and siteOpen flags make each note go out at most once.
 */
#include "connection_choice.h"

#include <cstring>

#include "../shared/address_text.h"

void ClearConnectionChoice(ConnectionChoice* connection) {
    // memset zeroes every field, so current starts at 0 and both flags are clear; choice is then
    // set to Stay.
    std::memset(connection, 0, sizeof *connection);
    connection->choice = ChoiceStay;
}

static int HasHost(const char* host) { return host != nullptr && host[0] != '\0'; }

static int IndexInRoute(const UpstreamRoute* route, const char* address) {
    for (int k = 0; k < route->count; ++k) {
        if (SameAddress(route->servers[k], address)) return k;
    }
    return -1;
}

int PlanChosenRoute(UpstreamRoute* route, ConnectionChoice* connection, ServerChoiceState* state,
                    const ChoiceServers* servers, const char* host, RelayTicks now) {
    if (state == nullptr || state->choice == ChoiceStay || servers->count <= 0) return 0;
    int order[RouteServerCount];
    // order receives indices into servers. A count of 0 returns before anything is written, so the
    // caller plans as for Stay.
    int count = ChooseServerOrder(state, servers, host, now, order);
    if (count <= 0) return 0;
    char first[PortServerSize];
    FailoverCandidates rest;
    ArrangeCandidates(servers, order, count, first, &rest);
    PlanRoute(route, first, &rest);
    ClearConnectionChoice(connection);
    connection->choice = state->choice;
    // servers->address[0] is looked up in the newly ordered route, giving its index, or -1 when
    // the route does not hold it.
    connection->current = IndexInRoute(route, servers->address[0]);
    // A site's end is owed a note only for a per-site choice made with a known host.
    connection->siteOpen = state->choice == ChoiceSite && HasHost(host);
    return 1;
}

void ChoiceServersOfRoute(ChoiceServers* servers, const UpstreamRoute* route, const PortServers* setting) {
    std::memset(servers, 0, sizeof *servers);
    // Servers past RouteServerCount are left out. Each server takes the user name of the first
    // setting entry whose address matches it.
    int count = route->count < RouteServerCount ? route->count : RouteServerCount;
    for (int k = 0; k < count; ++k) {
        servers->address[k] = route->servers[k];
        servers->userName[k] = "";
        if (setting == nullptr) continue;
        int known = setting->count < RouteServerCount ? setting->count : RouteServerCount;
        for (int s = 0; s < known; ++s) {
            if (!SameAddress(setting->servers[s].address, route->servers[k])) continue;
            servers->userName[k] = setting->servers[s].login.userName;
            break;
        }
    }
    servers->count = count > 0 ? count : 0;
}

static void NoteOutcome(const UpstreamRoute* route, ChoiceNotes* notes) {
    for (int k = 0; k < route->count && k < RouteServerCount; ++k) {
        // Each failed attempt adds its route index. served is set only from a committed winner and
        // otherwise stays -1 as the caller set it.
        if (route->attempts[k] == AttemptFailed) notes->failed[notes->failedCount++] = k;
    }
    if (route->committed && route->winner >= 0) notes->served = route->winner;
}

void TakeChoiceNotes(ConnectionChoice* connection, const UpstreamRoute* route, ChoiceMoment moment,
                     ChoiceNotes* notes) {
    std::memset(notes, 0, sizeof *notes);
    notes->served = -1;
    if (connection->choice == ChoiceStay) return;
    int committed = route->committed && route->winner >= 0;
    // The outcome is taken at the first commit, or at the end when no commit came. outcomeNoted
    // stops the end from telling the same failures a second time.
    if (!connection->outcomeNoted && (committed || moment == ChoiceConnectionEnded)) {
        NoteOutcome(route, notes);
        connection->outcomeNoted = 1;
    }
    // Clearing siteOpen makes the site's end go out once even if TakeChoiceNotes is called again
    // at the end.
    if (moment == ChoiceConnectionEnded && connection->siteOpen) {
        notes->siteEnded = 1;
        connection->siteOpen = 0;
    }
}

void ApplyChoiceNotes(ServerChoiceState* state, const ChoiceServers* servers, const ChoiceNotes* notes,
                      const char* host, RelayTicks now) {
    for (int k = 0; k < notes->failedCount && k < RouteServerCount; ++k)
        NoteChoiceServerFailed(state, servers, notes->failed[k], now);
    if (notes->served >= 0) NoteChoiceServerServed(state, servers, notes->served, host, now);
    if (notes->siteEnded) NoteSiteConnectionEnded(state, host, now);
}

static int AnyFailed(const UpstreamRoute* route) {
    for (int k = 0; k < route->count && k < RouteServerCount; ++k) {
        if (route->attempts[k] == AttemptFailed) return 1;
    }
    return 0;
}

int ReportedServer(const ConnectionChoice* connection, const UpstreamRoute* route) {
    if (!route->committed || route->winner < 0) return -1;
    // Stay and Fastest report the winner only when HasMoved holds for the route; otherwise there
    // is no news.
    if (connection->choice != ChoiceRotate && connection->choice != ChoiceSite)
        return HasMoved(route) ? route->winner : -1;
    // Example: current is 0 and it failed, winner 2: report 2. Current 0 did not fail but 1 did,
    // winner 2: report 0, so the port stays put.
    if (!AnyFailed(route) || connection->current < 0 || connection->current >= route->count) return -1;
    if (route->attempts[connection->current] == AttemptFailed) return route->winner;
    return connection->current;
}
