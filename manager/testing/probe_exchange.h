// The bytes one server probe exchanges with its server and what the replies
// decide, without a socket: made from the server's type and login, it gives
// the bytes to send once connected; fed the reply as its pieces arrive
// (split anywhere), it says what the replies decide so far and, when the
// server asks for the login, gives the bytes to send next.
//
// Without a login the exchange is the plain probe: the HTTP probe request or
// the SOCKS 5 greeting 05 00, judged by JudgeReplySoFar (probe_rules.h).
// With a login:
// - Http: the request carries "Proxy-Authorization: Basic " and the Base64
//   of "user:password" as one more header line before its empty line. A
//   reply "HTTP/1.x 407" is LoginRefused, and so is "HTTP/1.x 401", which
//   some proxies (tinyproxy) answer a login they refuse with; any other is
//   judged by the rule.
// - Socks: the greeting offers no authentication and user name/password
//   (05 02 00 02). 05 00 is Alive and 05 FF LoginRefused; after 05 02 the
//   login request of RFC 1929 goes next (01, user name length, user name,
//   password length, password), and its 2-byte reply decides: status 00
//   Alive, any other LoginRefused, as is a server that closes or falls
//   silent before that reply. Any other first reply is judged by the rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../catalogue/proxy_server.h"
#include "probe_rules.h"

// The SOCKS 5 greeting of a server with a login: two methods offered, no
// authentication and user name/password.
const unsigned char SocksLoginGreeting[] = {0x05, 0x02, 0x00, 0x02};
const size_t SocksLoginGreetingSize = sizeof SocksLoginGreeting;

// Whose reply the exchange awaits.
enum ExchangeStep { AwaitingReply, AwaitingLoginReply };

struct ProbeExchange {
    ServerType type = Http;
    int withLogin = 0;
    ExchangeStep step = AwaitingReply;
    GatheredReply reply = {};  // the first bytes of the awaited reply
    ProbeOutcome outcome = ProbeUndecided;  // once decided, for good
    std::string first;         // sent once connected
    std::string loginRequest;  // Socks with a login: sent when the server asks
};

// The exchange of a server: request is the run's HTTP probe request. A user
// name or password longer than 255 bytes (which the catalogue never holds)
// is cut to 255.
ProbeExchange MakeExchange(ServerType type, const ServerLogin& login, const std::string& request);

// Reply bytes as they arrive: what the replies decide so far. Bytes to send
// now, if any, are appended to send. Once decided, more bytes change
// nothing.
ProbeOutcome FeedExchange(ProbeExchange* exchange, const unsigned char* bytes, size_t length, std::string* send);

// FeedExchange, keeping in replyTick the tick of the awaited reply's first
// bytes (or of the next reply's, when it begins within the same piece):
// the probe's delay runs to it.
ProbeOutcome FeedTimedExchange(ProbeExchange* exchange, const unsigned char* bytes, size_t length, uint32_t tick,
                               uint32_t* replyTick, std::string* send);

// The outcome when nothing more will arrive (the server closed, or the
// time-out came): what the bytes received decide, Dead or Alive by the rule
// where they decide nothing yet.
ProbeOutcome FinalOutcome(const ProbeExchange& exchange);

// 1 once any reply bytes have arrived.
int ExchangeHeardFrom(const ProbeExchange& exchange);

// The HTTP probe request with the login's header line, in the request's
// own line ends (line feeds, or CR LF where the request ends so).
std::string HttpLoginRequest(const std::string& request, const ServerLogin& login);

// The RFC 1929 user name/password request.
std::string SocksLoginRequest(const ServerLogin& login);
