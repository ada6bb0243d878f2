/*
 * Tests the handshake with an upstream server. StartUpstreamHandshake writes its opening bytes
 * into a string and returns the exchange's state. FeedUpstream takes the server's bytes and
 * appends any further sends to the same string, and UpstreamEnded reports the server's close. Run
 * drives one exchange with the reply split one way, and RunEveryCut repeats it for every split
 * EveryCut gives, requiring each to match the first, so no result may depend on how the bytes
 * arrive. The cases cover tunnel and plain requests over both protocols, telling a failed server
 * from a refused target, early failure on garbage, and overlong logins.
 */
#include "relay/upstream_handshake.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange_splits.h"
#include "relay/http_head.h"

// Each int is cast to char, so byte values up to 255 (such as 0xFF in the refusal replies) go in
// as single bytes, and zeros stay inside the string rather than ending it.
static std::string B(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text += (char)b;
    return text;
}

// Both texts null: no login is offered, which decides whether a refusal counts as ServerWantsLogin
// or ServerLoginRefused.
static const LoginTexts NoLogin = {nullptr, nullptr};
static const LoginTexts BobLogin = {"bob", "pw"};

// Replies as Debian's tinyproxy 1.11.1 and microsocks give them.
static const std::string TinyproxyEstablished = "HTTP/1.0 200 Connection established\r\nProxy-agent: tinyproxy/1.11.1\r\n\r\n";
static const std::string TinyproxyPage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<html>\n<head><title>...</title></head>\n</html>\n";
static const std::string TinyproxyNoLogin =
    "HTTP/1.0 407 Proxy Authentication Required\r\nServer: tinyproxy/1.11.1\r\nContent-Type: text/html\r\n"
    "Proxy-Authenticate: Basic realm=\"Tinyproxy\"\r\nConnection: close\r\n\r\n" + TinyproxyPage;
static const std::string TinyproxyWrongLogin =
    "HTTP/1.0 401 Unauthorized\r\nServer: tinyproxy/1.11.1\r\nContent-Type: text/html\r\n"
    "WWW-Authenticate: Basic realm=\"Tinyproxy\"\r\nConnection: close\r\n\r\n" + TinyproxyPage;
static const std::string TinyproxyUnableToConnect =
    "HTTP/1.1 500 Unable to connect\r\nServer: tinyproxy/1.11.1\r\nContent-Type: text/html\r\n"
    "Connection: close\r\n\r\n" + TinyproxyPage;
static const std::string MicrosocksBound = B({1, 0, 0, 0, 0, 0, 0});  // ATYP 01, 0.0.0.0, port 0

// What one exchange produced. The sent field gathers every byte the start and all the feeds wrote,
// so it can be compared whole whatever the cut.
struct Exchanged {
    UpstreamOutcome outcome;
    ServerFailure failure;
    std::string sent;
    TargetError target;
    std::string after;  // the leftover and the bytes fed after the end
};

// The arguments StartUpstreamHandshake takes, grouped so that a case can hold them.
struct ServerSetup {
    UpstreamType type;
    LoginTexts login;
    const char* host;
    int port;
    RequestKind kind;
};

// The server's bytes fed in the cut's pieces; closed: the server closes
// after them.
static Exchanged Run(const ServerSetup& setup, const Cut& cut, bool closed) {
    // UpstreamMore lets the feed loop start. ServerClosed is only a starting value, since failure
    // is read back from the handshake at the end.
    Exchanged result = {UpstreamMore, ServerClosed, "", TargetError(), ""};
    UpstreamHandshake handshake =
        StartUpstreamHandshake(setup.type, setup.login, setup.host, setup.port, setup.kind, &result.sent);
    // If the start has already decided an outcome, the loop below feeds nothing.
    result.outcome = handshake.outcome;
    // Feeding stops at the first outcome other than UpstreamMore; the pieces left over are not fed
    // but are counted into after.
    for (size_t i = 0; i < cut.pieces.size() && result.outcome == UpstreamMore; ++i) {
        const std::string& piece = cut.pieces[i];
        result.outcome = FeedUpstream(&handshake, piece.data(), piece.size(), &result.sent);
        // The handshake's leftover plus the unfed pieces after i. This gives the same bytes past
        // the reply however the reply was cut, which RunEveryCut relies on.
        if (result.outcome == UpstreamDone) result.after = handshake.leftover + PiecesAfter(cut, i);
    }
    // UpstreamEnded is called even when an outcome is already decided.
    // GarbageFailsWithoutWaitingForMore shows that a decided outcome stays as it is.
    if (closed) result.outcome = UpstreamEnded(&handshake);
    result.failure = handshake.failure;
    result.target = handshake.target;
    return result;
}

static Exchanged RunEveryCut(const ServerSetup& setup, const std::string& reply, bool closed) {
    // The first cut's run is the reference; each run, the first included, must give the same
    // outcome, failure, sends, bytes after and target codes.
    std::vector<Cut> cuts = EveryCut(reply, reply.size() > MostHeadBytes);
    Exchanged whole = Run(setup, cuts[0], closed);
    for (const Cut& cut : cuts) {
        Exchanged split = Run(setup, cut, closed);
        EXPECT_EQ(split.outcome, whole.outcome) << cut.name;
        EXPECT_EQ(split.failure, whole.failure) << cut.name;
        EXPECT_EQ(split.sent, whole.sent) << cut.name;
        EXPECT_EQ(split.after, whole.after) << cut.name;
        EXPECT_EQ(split.target.socksCode, whole.target.socksCode) << cut.name;
        EXPECT_EQ(split.target.httpStatus, whole.target.httpStatus) << cut.name;
    }
    return whole;
}

// Every reply is complete and the server stays open, so each case must end in UpstreamDone, with
// the sends checked byte for byte.
TEST(UpstreamHandshake, SendsEachServerItsOwnProtocolWithItsLogin) {
    struct Case {
        const char* name;
        ServerSetup setup;
        std::string reply;  // the server's replies, all of them
        std::string sent;   // all the exchange sends
    };
    // The port's last two bytes come high byte first: 443 is 1 × 256 + 187. Likewise 8080 below is
    // 0x1F × 256 + 0x90.
    const std::string socksName = B({5, 1, 0, 3, 11}) + "example.com" + B({1, 187});
    const Case cases[] = {
        {"Http, no login", {UpstreamHttp, NoLogin, "example.com", 443, TunnelRequest}, TinyproxyEstablished,
         "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n"},
        {"Http with a login", {UpstreamHttp, BobLogin, "10.0.0.1", 22, TunnelRequest}, TinyproxyEstablished,
         "CONNECT 10.0.0.1:22 HTTP/1.1\r\nHost: 10.0.0.1:22\r\nProxy-Authorization: Basic Ym9iOnB3\r\n\r\n"},
        {"Socks, no login, a name", {UpstreamSocks, NoLogin, "example.com", 443, TunnelRequest},
         B({5, 0}) + B({5, 0, 0}) + MicrosocksBound, B({5, 1, 0}) + socksName},
        {"Socks, no login, a dotted address", {UpstreamSocks, NoLogin, "127.0.0.1", 8080, TunnelRequest},
         B({5, 0}) + B({5, 0, 0}) + MicrosocksBound, B({5, 1, 0}) + B({5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90})},
        {"Socks with a login (microsocks -u -P)", {UpstreamSocks, BobLogin, "example.com", 443, TunnelRequest},
         B({5, 2}) + B({1, 0}) + B({5, 0, 0}) + MicrosocksBound,
         B({5, 2, 0, 2}) + B({1, 3}) + "bob" + B({2}) + "pw" + socksName},
        {"Socks with a login that picks no authentication", {UpstreamSocks, BobLogin, "example.com", 443,
         PlainRequest}, B({5, 0}) + B({5, 0, 0}) + MicrosocksBound, B({5, 2, 0, 2}) + socksName},
    };
    // An empty after shows the handshake took no more bytes than the reply, under every cut.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchanged exchanged = RunEveryCut(c.setup, c.reply, false);
        EXPECT_EQ(exchanged.outcome, UpstreamDone);
        EXPECT_EQ(exchanged.sent, c.sent);
        EXPECT_EQ(exchanged.after, "");
    }
}

// For a plain request the handshake sends nothing and normally hands the whole response to the
// client. It fails the server only on a 407, on bytes that are not HTTP, or on a close before the
// status line is whole.
TEST(UpstreamHandshake, APlainRequestsResponseIsTheClientsUnlessItRefusesTheLogin) {
    const std::string pythonPage =
        "HTTP/1.0 200 OK\r\nServer: SimpleHTTP/0.6 Python/3.11.7\r\nContent-Length: 5\r\n\r\nhello";
    struct Case {
        const char* name;
        LoginTexts login;
        std::string response;
        bool closed;
        UpstreamOutcome outcome;
        ServerFailure failure;
    };
    // A 401 is passed on as the client's even with a login, since it may come from the web site;
    // only a 407 is taken as the server refusing.
    const Case cases[] = {
        {"a page", BobLogin, pythonPage, true, UpstreamDone, ServerClosed},
        {"a 401 may be the web site's own", BobLogin, TinyproxyWrongLogin, true, UpstreamDone, ServerClosed},
        {"407 to a login", BobLogin, TinyproxyNoLogin, true, UpstreamServerFailed, ServerLoginRefused},
        {"407 without a login", NoLogin, TinyproxyNoLogin, true, UpstreamServerFailed, ServerWantsLogin},
        {"not HTTP", BobLogin, "SSH-2.0-OpenSSH_9.2\r\n", false, UpstreamServerFailed, ServerNotUnderstood},
        {"a status that is no number", BobLogin, "HTTP/1.1 2OO OK\r\n", false, UpstreamServerFailed,
         ServerNotUnderstood},
        {"closed within the status line", BobLogin, "HTTP/1.1 20", true, UpstreamServerFailed, ServerClosed},
        {"closed at once", BobLogin, "", true, UpstreamServerFailed, ServerClosed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchanged exchanged =
            RunEveryCut({UpstreamHttp, c.login, "example.com", 80, PlainRequest}, c.response, c.closed);
        EXPECT_EQ(exchanged.sent, "") << "the relay sends the request's head itself";
        ASSERT_EQ(exchanged.outcome, c.outcome);
        if (c.outcome == UpstreamServerFailed) {
            EXPECT_EQ(exchanged.failure, c.failure);
        } else {
            // Done keeps the response from its first byte as leftover, so the client sees the
            // status line too.
            EXPECT_EQ(exchanged.after, c.response) << "the response from its first byte";
        }
    }
}

// Bytes that follow a complete reply in the same read must come out as after, not be swallowed by
// the reply's parse.
TEST(UpstreamHandshake, BytesAfterTheReplyAreTheTunnelsData) {
    struct Case {
        const char* name;
        UpstreamType type;
        std::string reply;
    };
    const Case cases[] = {
        {"Http", UpstreamHttp, "HTTP/1.1 200 OK\n\n"},
        {"Http, another 2xx", UpstreamHttp, "HTTP/1.1 204 Tunnel\r\nX: y\r\n\r\n"},
        {"Socks, IPv4 bound", UpstreamSocks, B({5, 0}) + B({5, 0, 0, 1, 10, 0, 0, 1, 4, 0})},
        {"Socks, name bound", UpstreamSocks, B({5, 0}) + B({5, 0, 0, 3, 4}) + "host" + B({0, 80})},
        {"Socks, IPv6 bound", UpstreamSocks, B({5, 0}) + B({5, 0, 0, 4}) + std::string(16, '\1') + B({0, 80})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchanged exchanged =
            RunEveryCut({c.type, NoLogin, "example.com", 443, TunnelRequest}, c.reply + "SSH-2.0", false);
        EXPECT_EQ(exchanged.outcome, UpstreamDone);
        EXPECT_EQ(exchanged.after, "SSH-2.0");
    }
}

// A server failure means the server or its login did not work. A target error means the server
// worked but could not reach the target, and it carries a code for the client.
TEST(UpstreamHandshake, TellsAFailedServerFromARefusedTarget) {
    struct Case {
        const char* name;
        ServerSetup setup;
        std::string reply;
        bool closed;  // the server closes after its reply
        UpstreamOutcome outcome;
        ServerFailure failure;  // for a failed server
        int code;               // for a target error: its SOCKS code or HTTP status
    };
    // The four setups vary only the protocol and whether a login is given, so the same reply can
    // be judged differently with and without a login.
    const ServerSetup httpNone = {UpstreamHttp, NoLogin, "example.com", 443, TunnelRequest};
    const ServerSetup httpBob = {UpstreamHttp, BobLogin, "example.com", 443, TunnelRequest};
    const ServerSetup socksNone = {UpstreamSocks, NoLogin, "example.com", 443, TunnelRequest};
    const ServerSetup socksBob = {UpstreamSocks, BobLogin, "example.com", 443, TunnelRequest};
    // The 'x' run alone is MostHeadBytes long, so the head with its status line and header name
    // surely goes past the limit.
    const std::string overLimit = "HTTP/1.1 200 OK\r\nX: " + std::string(MostHeadBytes, 'x') + "\r\n\r\n";
    const Case cases[] = {
        {"tinyproxy asks a login of a server without one", httpNone, TinyproxyNoLogin, true, UpstreamServerFailed,
         ServerWantsLogin, 0},
        {"tinyproxy 407 to a login", httpBob, TinyproxyNoLogin, true, UpstreamServerFailed, ServerLoginRefused, 0},
        {"tinyproxy 401 to a wrong login", httpBob, TinyproxyWrongLogin, true, UpstreamServerFailed,
         ServerLoginRefused, 0},
        {"401 without a login is the target's", httpNone, TinyproxyWrongLogin, true, UpstreamTargetError,
         ServerClosed, 401},
        {"tinyproxy unable to connect", httpBob, TinyproxyUnableToConnect, true, UpstreamTargetError, ServerClosed,
         500},
        {"not HTTP at all", httpNone, "SSH-2.0-OpenSSH_9.2\r\n", false, UpstreamServerFailed, ServerNotUnderstood,
         0},
        {"a status that is no number", httpNone, "HTTP/1.1 2x0 OK\r\n\r\n", false, UpstreamServerFailed,
         ServerNotUnderstood, 0},
        {"HTTP/2 status line", httpNone, "HTTP/2 200\r\n\r\n", false, UpstreamServerFailed, ServerNotUnderstood, 0},
        {"a reply head over its limit", httpNone, overLimit, false, UpstreamServerFailed, ServerNotUnderstood, 0},
        {"closed within the status line", httpNone, "HTTP/1.1 20", true, UpstreamServerFailed, ServerClosed, 0},
        {"closed within the head", httpBob, "HTTP/1.1 200 OK\r\nX: y\r\n", true, UpstreamServerFailed,
         ServerClosed, 0},
        {"closed at once", httpBob, "", true, UpstreamServerFailed, ServerClosed, 0},
        {"microsocks wants a login it was not given", socksNone, B({5, 0xFF}), true, UpstreamServerFailed,
         ServerWantsLogin, 0},
        {"microsocks takes no login offered", socksBob, B({5, 0xFF}), true, UpstreamServerFailed,
         ServerLoginRefused, 0},
        {"microsocks turns the login down", socksBob, B({5, 2, 1, 2}), true, UpstreamServerFailed,
         ServerLoginRefused, 0},
        {"closed once it has the login", socksBob, B({5, 2}), true, UpstreamServerFailed, ServerLoginRefused, 0},
        {"closed after the greeting", socksBob, "", true, UpstreamServerFailed, ServerClosed, 0},
        {"closed before the request's reply", socksBob, B({5, 2, 1, 0}), true, UpstreamServerFailed, ServerClosed,
         0},
        {"closed within the bound address", socksNone, B({5, 0, 5, 0, 0, 1, 0, 0}), true, UpstreamServerFailed,
         ServerClosed, 0},
        {"not SOCKS 5", socksNone, B({4, 0}), false, UpstreamServerFailed, ServerNotUnderstood, 0},
        {"a method that was not offered", socksNone, B({5, 2}), false, UpstreamServerFailed, ServerNotUnderstood,
         0},
        {"a reply of another version", socksNone, B({5, 0, 4, 0x5A}), false, UpstreamServerFailed,
         ServerNotUnderstood, 0},
        {"an unknown bound address type", socksNone, B({5, 0, 5, 0, 0, 9}), false, UpstreamServerFailed,
         ServerNotUnderstood, 0},
        {"microsocks: the target refused", socksBob, B({5, 2, 1, 0, 5, 5, 0}) + MicrosocksBound, true,
         UpstreamTargetError, ServerClosed, 5},
        {"microsocks: the target's name not found", socksNone, B({5, 0, 5, 1, 0}) + MicrosocksBound, true,
         UpstreamTargetError, ServerClosed, 1},
        {"host unreachable", socksNone, B({5, 0, 5, 4}), false, UpstreamTargetError, ServerClosed, 4},
    };
    // Each reply is fed under every cut, with the server closing after it where closed is set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchanged exchanged = RunEveryCut(c.setup, c.reply, c.closed);
        ASSERT_EQ(exchanged.outcome, c.outcome);
        if (c.outcome == UpstreamServerFailed) {
            EXPECT_EQ(exchanged.failure, c.failure);
        }
        // The remaining checks apply only to target errors.
        if (c.outcome != UpstreamTargetError) continue;
        EXPECT_EQ(exchanged.target.type, c.setup.type);
        // The code is read from socksCode or httpStatus according to the server's protocol.
        EXPECT_EQ(c.setup.type == UpstreamSocks ? exchanged.target.socksCode : exchanged.target.httpStatus, c.code);
        // An Http server's reply goes to an HTTP client as it came, its page included.
        if (c.setup.type == UpstreamHttp) {
            EXPECT_EQ(exchanged.target.reply, c.reply);
        }
    }
}

// Each protocol is fed its first bytes alone, and the test checks when the exchange fails.
TEST(UpstreamHandshake, GarbageFailsWithoutWaitingForMore) {
    // A server that is not speaking the protocol is failed on its first
    // bytes, not left to time out.
    std::string sent;
    UpstreamHandshake http = StartUpstreamHandshake(UpstreamHttp, NoLogin, "example.com", 443, TunnelRequest, &sent);
    EXPECT_EQ(FeedUpstream(&http, "<", 1, &sent), UpstreamServerFailed);
    UpstreamHandshake socks = StartUpstreamHandshake(UpstreamSocks, NoLogin, "example.com", 443, TunnelRequest, &sent);
    // A lone byte does not fail at once: the method reply is judged only when its second byte
    // arrives.
    EXPECT_EQ(FeedUpstream(&socks, "H", 1, &sent), UpstreamMore) << "one byte of the method reply";
    EXPECT_EQ(FeedUpstream(&socks, "T", 1, &sent), UpstreamServerFailed);
    // Once decided, nothing changes it: not more bytes, not the close.
    EXPECT_EQ(FeedUpstream(&socks, "\x05\x00", 2, &sent), UpstreamServerFailed);
    EXPECT_EQ(UpstreamEnded(&socks), UpstreamServerFailed);
    EXPECT_EQ(socks.failure, ServerNotUnderstood);
}

// Each length is sent in a single byte, so 300 bytes of name or password cannot be sent whole.
TEST(UpstreamHandshake, LoginsOverTheirLimitAreCutTo255Bytes) {
    std::string longName(300, 'u'), longPassword(300, 'p');
    std::string sent;
    UpstreamHandshake socks = StartUpstreamHandshake(UpstreamSocks, LoginTexts{longName.c_str(), longPassword.c_str()},
                                                     "example.com", 443, TunnelRequest, &sent);
    // The server's method reply asks for the login, which makes the handshake append it to sent.
    FeedUpstream(&socks, "\x05\x02", 2, &sent);
    // The first four bytes sent are the greeting. Then come a 1, the name's length byte (255, not
    // 300), the name cut to 255 bytes, and the password the same way.
    EXPECT_EQ(sent.substr(4), B({1, 255}) + std::string(255, 'u') + B({255}) + std::string(255, 'p'));
}
