// A server's replies of any kind and length, through the upstream side of
// a proxy-mode port for each kind of server (Http or Socks, with a login or
// without, for a tunnel or a plain request), whole and in pieces as they
// may arrive, and then the server's close; what it reports goes on to the
// reply each kind of client is given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "relay/client_replies.h"
#include "relay/http_head.h"
#include "relay/upstream_handshake.h"

// The most the exchange ever sends: a greeting, a login request of two
// 255-byte texts and a CONNECT request for a 255-byte name, or an HTTP
// CONNECT with its login.
static const size_t MostSentBytes = 2048;

struct Fed {
    UpstreamOutcome outcome;
    std::string sent;
    UpstreamHandshake handshake;
};

static size_t PieceSize(unsigned pattern, size_t piece, size_t left) {
    size_t size = pattern == 0 ? left : 1 + ((pattern >> ((piece % 4) * 2)) & 3);
    return size < left ? size : left;
}

static Fed Feed(unsigned setup, unsigned pattern, const uint8_t* data, size_t size) {
    UpstreamType type = (setup & 1) ? UpstreamSocks : UpstreamHttp;
    LoginTexts login = (setup & 2) ? LoginTexts{"bob", "pw"} : LoginTexts{nullptr, nullptr};
    RequestKind kind = (setup & 4) ? PlainRequest : TunnelRequest;
    const char* host = (setup & 8) ? "127.0.0.1" : "example.com";
    Fed fed = {UpstreamMore, "", UpstreamHandshake()};
    fed.handshake = StartUpstreamHandshake(type, login, host, 443, kind, &fed.sent);
    fed.outcome = fed.handshake.outcome;
    for (size_t at = 0, piece = 0; at < size && fed.outcome == UpstreamMore; ++piece) {
        size_t step = PieceSize(pattern, piece, size - at);
        fed.outcome = FeedUpstream(&fed.handshake, (const char*)data + at, step, &fed.sent);
        at += step;
        if (fed.handshake.gathered.size() > MostHeadBytes + 4) __builtin_trap();
    }
    UpstreamOutcome decided = fed.outcome;
    fed.outcome = UpstreamEnded(&fed.handshake);
    if (fed.outcome == UpstreamMore) __builtin_trap();
    if (decided != UpstreamMore && fed.outcome != decided) __builtin_trap();
    if (fed.sent.size() > MostSentBytes) __builtin_trap();
    return fed;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    unsigned setup = data[0] & 15;
    unsigned pattern = data[0] >> 4;
    ++data;
    --size;
    Fed whole = Feed(setup, 0, data, size);
    Fed pieces = Feed(setup, pattern | 1, data, size);
    const UpstreamHandshake& a = whole.handshake;
    const UpstreamHandshake& b = pieces.handshake;
    if (whole.outcome != pieces.outcome || whole.sent != pieces.sent) __builtin_trap();
    if (whole.outcome == UpstreamServerFailed && a.failure != b.failure) __builtin_trap();
    if (a.target.socksCode != b.target.socksCode || a.target.httpStatus != b.target.httpStatus) __builtin_trap();
    if (a.leftover.size() > size) __builtin_trap();
    // Only a server given a login can refuse it.
    if (!a.withLogin && whole.outcome == UpstreamServerFailed && a.failure == ServerLoginRefused) __builtin_trap();
    if (whole.outcome == UpstreamTargetError) {
        if (a.target.type == UpstreamSocks && (a.target.socksCode < 1 || a.target.socksCode > 255)) __builtin_trap();
        if (a.target.type == UpstreamHttp && (a.target.httpStatus < 100 || a.target.httpStatus / 100 == 2))
            __builtin_trap();
        if (a.target.reply.size() > size) __builtin_trap();
        for (ClientProtocol protocol : {ClientHttp, ClientSocks4, ClientSocks5}) {
            ClientRequest request;
            request.protocol = protocol;
            std::string reply = TargetErrorReply(request, a.target);
            if (protocol == ClientSocks5 && (reply.size() != 10 || reply[1] == 0)) __builtin_trap();
            if (protocol == ClientSocks4 && reply.size() != 8) __builtin_trap();
        }
    }
    return 0;
}
