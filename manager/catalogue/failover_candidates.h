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

// How the port's relay reaches its servers: byte for byte, so that its
// applications speak the server's own protocol, or as a proxy itself,
// speaking each server's protocol with the server's login.
enum PortReach { ReachPassThrough, ReachAsProxy };

// Up to FailoverCandidateCount servers of FailoverSlot's list besides the
// current one (its address and user name), status Alive, fastest delay
// first, those without a delay last (in list order among equals), none
// longer than a port entry holds, none whose password cannot be read on
// this computer. Passed through, the candidates are of the current
// server's type (Http or Socks) and without a login (the relay has no way
// to log in for the applications), each address once; reached as a proxy,
// they are of both types, logins included. Empty when no category holds
// the current server.
std::vector<ProxyServer> ChooseFailoverCandidates(const ProxyCatalogue* catalogue, const ProxyServer& current,
                                                  PortReach reach);
