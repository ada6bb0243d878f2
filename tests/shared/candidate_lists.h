// Fail-over candidates built from a list of servers, as the manager's
// publishing does it: for tests of the list's format, the route and the relay.
#pragma once

#include <string>
#include <vector>

#include "shared/failover_list.h"

inline FailoverCandidates CandidatesOf(int enabled, const std::vector<std::string>& servers) {
    FailoverCandidates candidates;
    ClearCandidates(&candidates);
    candidates.enabled = enabled;
    for (const std::string& server : servers) AddCandidate(&candidates, server.c_str());
    return candidates;
}
