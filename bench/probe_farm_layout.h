// The fake proxy servers of the server-testing benchmark as both of its
// programs see them: probe_farm (native) serves them, probe_bench.exe (under
// wine) tests them. Every address lies in 127.79.0.0/16, 127.80.0.0/16 or
// 127.81.0.0/16, on one port.
//
// Three sets of servers:
// - the list: FarmListCount servers on 127.79.1.1 and on, mixed as a
//   downloaded list is: of every ten in list order two alive, one dead, one
//   refusing (no listener) and six silent (accept, read, never answer);
// - the answering servers: FarmAnsweringCount servers on 127.80.1.1 and on,
//   alive and dead in turn, for the rate at which verdicts come;
// - the login servers: FarmLoginCount SOCKS 5 servers on 127.81.1.1 and on
//   that demand the login FarmUserName/FarmPassword (RFC 1929): they pick
//   user name/password at once when the greeting offers it and answer the
//   login request (status 00 for the right login, 01 for any other).
// Alive and dead servers answer, and login servers answer the login, the
// current answer delay after the connection was accepted (at once when the
// login comes later); the control connection sets it ("delay MS").
#pragma once

#include <cstddef>
#include <cstdio>

const int FarmListCount = 10000;
const int FarmAnsweringCount = 5000;
const int FarmLoginCount = 1000;
const int FarmServersPerSubnet = 250;
const int FarmPort = 47720;
const int FarmDefaultAnswerDelayMs = 50;
// The farm's own line-based control connection: "reset", "stats", "delay MS".
const char FarmControlHost[] = "127.79.0.1";

enum FarmKind { FarmAlive, FarmDead, FarmRefusing, FarmSilent, FarmSocksLogin, FarmKindCount };
enum FarmSet { FarmListSet, FarmAnsweringSet, FarmLoginSet };

// The login every login server accepts.
const char FarmUserName[] = "bench-user";
const char FarmPassword[] = "bench:password";

// The list's mix, place by place in every ten.
const FarmKind FarmListPattern[10] = {FarmAlive,  FarmSilent, FarmSilent, FarmDead,  FarmSilent,
                                      FarmRefusing, FarmSilent, FarmAlive, FarmSilent, FarmSilent};

inline FarmKind FarmKindOf(FarmSet set, int server) {
    if (set == FarmAnsweringSet) return server % 2 == 0 ? FarmAlive : FarmDead;
    if (set == FarmLoginSet) return FarmSocksLogin;
    return FarmListPattern[server % 10];
}

inline int FarmCount(FarmSet set) {
    if (set == FarmListSet) return FarmListCount;
    return set == FarmAnsweringSet ? FarmAnsweringCount : FarmLoginCount;
}

// The second byte of each set's addresses.
const int FarmListNet = 79;
const int FarmAnsweringNet = 80;
const int FarmLoginNet = 81;

inline int FarmNet(FarmSet set) {
    if (set == FarmListSet) return FarmListNet;
    return set == FarmAnsweringSet ? FarmAnsweringNet : FarmLoginNet;
}

// The list on 127.79.1.1 to 127.79.40.250, the answering servers on
// 127.80.1.1 and on, the login servers on 127.81.1.1 and on.
inline void FarmHost(FarmSet set, int server, char* text, size_t size) {
    std::snprintf(text, size, "127.%d.%d.%d", FarmNet(set), 1 + server / FarmServersPerSubnet,
                  1 + server % FarmServersPerSubnet);
}

const char FarmAliveReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
const char FarmDeadReply[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
// A login server's answers: user name/password picked, the login accepted
// or refused (RFC 1929).
const unsigned char FarmMethodReply[] = {0x05, 0x02};
const unsigned char FarmLoginAccepted[] = {0x01, 0x00};
const unsigned char FarmLoginRefused[] = {0x01, 0x01};

// The answer to "stats": what the farm did since the last "reset".
struct FarmStats {
    int accepted[FarmKindCount];
    int replied;
    int loggedIn;           // login servers that accepted the login
    int closedBeforeReply;  // the tester hung up before the answer was due
    int mostOpen;           // connections open at once
    double latenessMedianUs;  // answer sent after its due time
    double latenessWorstUs;
    double cpuMs;  // the farm's own CPU time
};

const char FarmStatsFormat[] =
    "alive %d dead %d refusing %d silent %d login %d replied %d logged-in %d early %d open %d late %lf %lf cpu %lf\n";
