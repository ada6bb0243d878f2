// What a server probe sends and how its reply is judged: the plain rules of
// the probe engine, without its sockets and threads.
#pragma once

#include <cstddef>
#include <string>

// The host whose root page the HTTP probe asks the proxy for: a public web
// host that answers a proxied GET of its root with 2xx or 3xx.
const char* const DefaultProbeHost = "www.example.com";

// The SOCKS 5 greeting offering no authentication method: any SOCKS 5
// server answers it with its version byte.
const unsigned char SocksGreeting[] = {0x05, 0x00};
const size_t SocksGreetingSize = sizeof SocksGreeting;

// How many first bytes of a reply the verdict looks at.
const size_t JudgedReplyBytes = 10;

// The HTTP probe request, in absolute-URI form: four lines, each ended by a
// single line feed and no carriage return, the last one empty.
std::string HttpProbeRequest(const char* probeHost);

// A probe host from config.ini: the default when the text is empty or
// holds anything a request line cannot carry (a blank, a control byte, '/').
std::string ProbeHostSetting(const char* text);

// The TCP port a probe connects to: the address's port part read as a
// number. 0 when that is not 1 to 65535: no server listens there (the relay
// refuses such a port too), and the probe is Dead without a connection.
int ProbePort(const char* portText);

// 1 when the reply makes the server Alive, whatever the server's type: a
// first byte 0x05 (a SOCKS 5 answer), or first 10 bytes reading
// "HTTP/1.1 2", "HTTP/1.1 3", "HTTP/1.0 2" or "HTTP/1.0 3", letter case
// ignored. Anything else is Dead.
int IsAliveReply(const unsigned char* reply, size_t length);

// What a probe decides: Undecided while more reply bytes could change it.
// LoginRefused: the server answered and turned the probe's login down.
enum ProbeOutcome { ProbeUndecided = -1, ProbeDead = 0, ProbeAlive = 1, ProbeLoginRefused = 2 };

// What the first bytes of a reply decide so far by the rule above. A reply
// may arrive in pieces ("HTT", then "P/1.1 200 OK"): it is Undecided while
// more bytes could still make it Alive, and decided once the rule has what
// it needs (a first byte 0x05, ten bytes, or bytes no Alive reply starts
// with). Never LoginRefused.
ProbeOutcome JudgeReplySoFar(const unsigned char* reply, size_t length);

// The most first bytes of a reply any rule looks at: a status line up to
// its code, "HTTP/1.1 407".
const size_t GatheredReplyBytes = 12;

// The first bytes of a reply as its pieces arrive: what the rules look at,
// and no more.
struct GatheredReply {
    unsigned char bytes[GatheredReplyBytes];
    size_t length;  // bytes kept, at most GatheredReplyBytes
};
void GatherReply(GatheredReply* reply, const unsigned char* piece, size_t length);
// The verdict when nothing more will arrive (the server closed, or the
// time-out came): 1 when what arrived is an Alive reply.
int FinalVerdict(const GatheredReply& reply);
