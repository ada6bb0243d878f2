// A client's first bytes of any kind and length, through the client side
// of a proxy-mode port under each admission, whole and in pieces as they
// may arrive; what it reads goes on to the upstream head of a plain request,
// to its body's framing and to every reply a client may be given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "relay/client_handshake.h"
#include "relay/client_replies.h"
#include "relay/http_head.h"
#include "relay/plain_request.h"

// The most a client is ever answered during its handshake: a SOCKS 5
// method and login reply, or one HTTP error reply.
static const size_t MostAnswerBytes = 1024;

struct Fed {
    HandshakeState state;
    std::string sent;
    ClientHandshake handshake;
    std::string after;  // the leftover and the bytes fed after the end
};

// The size of the piece at a place: 1 to 4 bytes, as the pattern says, or
// all at once for pattern 0.
static size_t PieceSize(unsigned pattern, size_t piece, size_t left) {
    size_t size = pattern == 0 ? left : 1 + ((pattern >> ((piece % 4) * 2)) & 3);
    return size < left ? size : left;
}

static Fed Feed(ClientAdmission admission, unsigned pattern, const uint8_t* data, size_t size) {
    Fed fed = {HandshakeMore, "", StartClientHandshake(admission, LoginTexts{"bob", "pw"}), ""};
    for (size_t at = 0, piece = 0; at < size; ++piece) {
        size_t step = PieceSize(pattern, piece, size - at);
        HandshakeState now = FeedClient(&fed.handshake, (const char*)data + at, step, &fed.sent);
        at += step;
        if (fed.state != HandshakeMore && now != fed.state) __builtin_trap();
        if (fed.state == HandshakeMore && now == HandshakeDone)
            fed.after = fed.handshake.leftover + std::string((const char*)data + at, size - at);
        fed.state = now;
        if (fed.sent.size() > MostAnswerBytes) __builtin_trap();
        if (fed.handshake.gathered.size() > MostHeadBytes + 4) __builtin_trap();
    }
    return fed;
}

// Every line of a head ends in CR LF, and nothing else ends a line.
static void CheckLines(const std::string& head) {
    if (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) __builtin_trap();
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) __builtin_trap();
        if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) __builtin_trap();
        if (head[i] == '\0') __builtin_trap();
    }
}

static void CheckDone(const Fed& fed, size_t size) {
    const ClientRequest& request = fed.handshake.request;
    if (!IsTargetHost(request.host) || request.port < 1 || request.port > 65535) __builtin_trap();
    if (fed.handshake.leftover.size() > size) __builtin_trap();
    if (TunnelReadyReply(request).empty() != (request.kind == PlainRequest)) __builtin_trap();
    if (request.kind != PlainRequest) return;
    for (UpstreamType type : {UpstreamHttp, UpstreamSocks}) {
        std::string head = UpstreamRequestHead(request, type, LoginTexts{"user", "pass"});
        CheckLines(head);
        if (head.size() > MostHeadBytes + 1024) __builtin_trap();
    }
    BodyFraming framing = request.body;
    size_t taken = TakeBody(&framing, fed.after.data(), fed.after.size());
    if (taken > fed.after.size()) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ClientAdmission admission = (ClientAdmission)(data[0] & 3);
    unsigned pattern = data[0] >> 2;
    ++data;
    --size;
    Fed whole = Feed(admission, 0, data, size);
    Fed pieces = Feed(admission, pattern | 1, data, size);
    if (whole.state != pieces.state || whole.sent != pieces.sent || whole.after != pieces.after) __builtin_trap();
    if (whole.handshake.failure != pieces.handshake.failure) __builtin_trap();
    if (whole.handshake.request.host != pieces.handshake.request.host) __builtin_trap();
    if ((whole.state == HandshakeFailed) != (whole.handshake.failure != ClientNoFailure)) __builtin_trap();
    // A client turned away is never served.
    if ((admission == RefuseStranger || admission == RefuseBarred) && whole.state == HandshakeDone) __builtin_trap();
    // Only a client asked for a login can give a wrong one.
    if (admission != AdmitWithLogin && whole.handshake.failure == ClientWrongLogin) __builtin_trap();
    if (whole.state == HandshakeFailed && whole.sent.empty()) __builtin_trap();
    if (whole.state == HandshakeDone) CheckDone(whole, size);
    for (int reason = 0; reason < ServerFailureCount; ++reason) {
        std::string reply = ServerFailureReply(whole.handshake.request, (ServerFailure)reason);
        if (whole.handshake.request.protocol != ClientUndecided && reply.empty()) __builtin_trap();
    }
    return 0;
}
