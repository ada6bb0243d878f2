// The servers a mapped port with fail-over on may move to when its current
// server fails: the Alive servers of the category that holds the current
// server, fastest first. The port publishes them to its relay, which tries
// them in this order.
#pragma once

#include <string>
#include <vector>

#include "proxy_catalogue.h"

// The slot of the first category, in the category list's order, that holds
// the server (letter case ignored), never "Dead"; -1 when none does.
int FailoverSlot(const ProxyCatalogue* catalogue, const char* server);

// Up to FailoverCandidateCount servers of FailoverSlot's list besides the
// current one: status Alive and the current server's type (Http or Socks),
// fastest delay first, those without a delay last (in list order among
// equals), each address once, none longer than a port entry holds, none
// with a login (the relay has no way to log in for them). Empty
// when no category holds the current server.
std::vector<std::string> ChooseFailoverCandidates(const ProxyCatalogue* catalogue, const char* currentServer);
