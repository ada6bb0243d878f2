// "Fastest": which server a port should have, from the smoothed delays of
// its current server and candidates. The port moves only to a server that
// is clearly faster, so that servers of similar speed do not take turns.
#pragma once

#include <vector>

// A server is clearly faster when its delay is lower than the current
// server's by at least this share of the current's delay and by at least
// FastestLeadMs.
const int FastestLeadPercent = 30;
const int FastestLeadMs = 50;

// delays: the smoothed delay of each server (NoSmoothedDelay, or any negative
// value, for none); current: the index of the port's current server among
// them, -1 when it is not there. Returns the index the port should have:
// current while no server is clearly faster; otherwise the fastest (the
// first of equals). A server without a delay is never chosen over one with
// one, and a current server without one gives way to the fastest that has
// one. -1 only when current is -1 and no server has a delay.
int FastestServer(const std::vector<int>& delays, int current);
