// The fake proxy servers of the server-testing benchmark as both of its
// programs see them: probe_farm (native) serves them, probe_bench.exe (under
// wine) tests them. Every address lies in 127.79.0.0/16 or 127.80.0.0/16, on
// one port.
//
// Two sets of servers:
// - the list: FarmListCount servers on 127.79.1.1 and on, mixed as a
//   downloaded list is: of every ten in list order two alive, one dead, one
//   refusing (no listener) and six silent (accept, read, never answer);
// - the answering servers: FarmAnsweringCount servers on 127.80.1.1 and on,
//   alive and dead in turn, for the rate at which verdicts come.
// Alive and dead servers answer the current answer delay after the
// connection was accepted; the control connection sets it ("delay MS").
#pragma once

#include <cstddef>
#include <cstdio>

const int FarmListCount = 10000;
const int FarmAnsweringCount = 5000;
const int FarmServersPerSubnet = 250;
const int FarmPort = 47720;
const int FarmDefaultAnswerDelayMs = 50;
// The farm's own line-based control connection: "reset", "stats", "delay MS".
const char FarmControlHost[] = "127.79.0.1";

enum FarmKind { FarmAlive, FarmDead, FarmRefusing, FarmSilent, FarmKindCount };
enum FarmSet { FarmListSet, FarmAnsweringSet };

// The list's mix, place by place in every ten.
const FarmKind FarmListPattern[10] = {FarmAlive,  FarmSilent, FarmSilent, FarmDead,  FarmSilent,
                                      FarmRefusing, FarmSilent, FarmAlive, FarmSilent, FarmSilent};

inline FarmKind FarmKindOf(FarmSet set, int server) {
    if (set == FarmAnsweringSet) return server % 2 == 0 ? FarmAlive : FarmDead;
    return FarmListPattern[server % 10];
}

inline int FarmCount(FarmSet set) { return set == FarmListSet ? FarmListCount : FarmAnsweringCount; }

// The second byte of each set's addresses.
const int FarmListNet = 79;
const int FarmAnsweringNet = 80;

// The list on 127.79.1.1 to 127.79.40.250, the answering servers on
// 127.80.1.1 and on.
inline void FarmHost(FarmSet set, int server, char* text, size_t size) {
    std::snprintf(text, size, "127.%d.%d.%d", set == FarmListSet ? FarmListNet : FarmAnsweringNet,
                  1 + server / FarmServersPerSubnet, 1 + server % FarmServersPerSubnet);
}

const char FarmAliveReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
const char FarmDeadReply[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";

// The answer to "stats": what the farm did since the last "reset".
struct FarmStats {
    int accepted[FarmKindCount];
    int replied;
    int closedBeforeReply;  // the tester hung up before the answer was due
    int mostOpen;           // connections open at once
    double latenessMedianUs;  // answer sent after its due time
    double latenessWorstUs;
    double cpuMs;  // the farm's own CPU time
};

const char FarmStatsFormat[] = "alive %d dead %d refusing %d silent %d replied %d early %d open %d late %lf %lf cpu %lf\n";
