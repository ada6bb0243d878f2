// The probe exchange of each kind of server, with and without a login: the
// bytes it sends, and what the replies decide however they are split.
#include "manager/testing/probe_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

static const std::string Request = HttpProbeRequest("probe.test");
static const ServerLogin NoLogin = {};
static const ServerLogin Login = {"user", "pa:ss"};
static const std::string LoginRequest = std::string("\x01\x04user\x05pa:ss", 12);

static std::string Bytes(const unsigned char* bytes, size_t size) { return std::string((const char*)bytes, size); }

TEST(ProbeExchange, FirstBytesFollowTheTypeAndTheLogin) {
    EXPECT_EQ(MakeExchange(Http, NoLogin, Request).first, Request);
    EXPECT_EQ(MakeExchange(Http, Login, Request).first,
              "GET http://probe.test/ HTTP/1.1\nHost: probe.test:80\nConnection: close\n"
              "Proxy-Authorization: Basic dXNlcjpwYTpzcw==\n\n");
    EXPECT_EQ(MakeExchange(Socks, NoLogin, Request).first, std::string("\x05\x00", 2));
    EXPECT_EQ(MakeExchange(Socks, Login, Request).first, std::string("\x05\x02\x00\x02", 4));
    EXPECT_EQ(MakeExchange(Socks, Login, Request).loginRequest, LoginRequest);
    // A password alone is no login: the server gets the plain probe.
    EXPECT_EQ(MakeExchange(Socks, ServerLogin{"", "secret"}, Request).first, std::string("\x05\x00", 2));
    EXPECT_EQ(MakeExchange(Http, ServerLogin{"", "secret"}, Request).first, Request);
}

TEST(ProbeExchange, LoginHeaderKeepsTheRequestsLineEnds) {
    EXPECT_EQ(HttpLoginRequest("GET / HTTP/1.1\r\nHost: a\r\n\r\n", ServerLogin{"Aladdin", "open sesame"}),
              "GET / HTTP/1.1\r\nHost: a\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
    EXPECT_EQ(HttpLoginRequest("GET / HTTP/1.1\n\n", ServerLogin{"u", ""}),
              "GET / HTTP/1.1\nProxy-Authorization: Basic dTo=\n\n");
}

// RFC 1929: version 1, then each text after its length byte; an empty
// password has length 0, and a text past 255 bytes is cut to 255.
TEST(ProbeExchange, SocksLoginRequestCarriesEachTextAfterItsLength) {
    struct Case {
        ServerLogin login;
        std::string bytes;
    } cases[] = {
        {{"user", "pa:ss"}, LoginRequest},
        {{"u", ""}, std::string("\x01\x01u\x00", 4)},
        {{std::string(255, 'n'), std::string(255, 'p')},
         "\x01\xff" + std::string(255, 'n') + "\xff" + std::string(255, 'p')},
        {{std::string(300, 'n'), std::string(256, 'p')},
         "\x01\xff" + std::string(255, 'n') + "\xff" + std::string(255, 'p')},
        {{std::string("\x00\xff", 2), std::string("\x00", 1)}, std::string("\x01\x02\x00\xff\x01\x00", 6)},
    };
    for (const Case& c : cases) EXPECT_EQ(SocksLoginRequest(c.login), c.bytes) << c.login.userName.size();
}

// The replies as the server sends them, one after the other; decided: what
// they decide once all have come (Undecided: not yet), final: what the
// exchange is when the server then closes or the time-out comes; sentAfter:
// the reply bytes after which the login request goes (0: never sent).
struct ExchangeCase {
    const char* name;
    ServerType type;
    ServerLogin login;
    std::string replies;
    ProbeOutcome decided;
    ProbeOutcome final;
    size_t sentAfter;
};

static const ExchangeCase ExchangeCases[] = {
    // Without a login: the rule as it is.
    {"200", Http, NoLogin, "HTTP/1.1 200 OK\r\n\r\n", ProbeAlive, ProbeAlive, 0},
    {"407 without a login", Http, NoLogin, "HTTP/1.1 407 Proxy Authentication Required\r\n", ProbeDead, ProbeDead, 0},
    {"502", Http, NoLogin, "HTTP/1.1 502 Bad Gateway\r\n", ProbeDead, ProbeDead, 0},
    {"0x05 to the HTTP request", Http, NoLogin, "\x05\x01", ProbeAlive, ProbeAlive, 0},
    {"SOCKS 5 refusing every method", Socks, NoLogin, "\x05\xff", ProbeAlive, ProbeAlive, 0},
    {"SOCKS 5 asking a login of a server without one", Socks, NoLogin, "\x05\x02", ProbeAlive, ProbeAlive, 0},
    {"SOCKS 4", Socks, NoLogin, std::string("\x00\x5a", 2), ProbeDead, ProbeDead, 0},
    {"HTTP to the greeting", Socks, NoLogin, "HTTP/1.0 302 Found\r\n", ProbeAlive, ProbeAlive, 0},
    {"a status line cut short", Http, NoLogin, "HTTP/1.1 ", ProbeUndecided, ProbeDead, 0},
    // Http with a login.
    {"200 with a login", Http, Login, "HTTP/1.1 200 Connection established\r\n\r\n", ProbeAlive, ProbeAlive, 0},
    {"407 with a login", Http, Login, "HTTP/1.1 407 Proxy Authentication Required\r\n", ProbeLoginRefused,
     ProbeLoginRefused, 0},
    {"lower-case 407", Http, Login, "http/1.0 407 x", ProbeLoginRefused, ProbeLoginRefused, 0},
    {"407 and nothing after its code", Http, Login, "HTTP/1.1 407", ProbeLoginRefused, ProbeLoginRefused, 0},
    {"401 with a login, as tinyproxy refuses one", Http, Login, "HTTP/1.0 401 Unauthorized\r\n", ProbeLoginRefused,
     ProbeLoginRefused, 0},
    {"401 without a login", Http, NoLogin, "HTTP/1.0 401 Unauthorized\r\n", ProbeDead, ProbeDead, 0},
    {"403 with a login", Http, Login, "HTTP/1.1 403 Forbidden\r\n", ProbeDead, ProbeDead, 0},
    {"HTTP/2 407", Http, Login, "HTTP/2 407\r\n\r\n", ProbeDead, ProbeDead, 0},
    {"a 407 cut short", Http, Login, "HTTP/1.1 40", ProbeUndecided, ProbeDead, 0},
    {"0x05 with a login", Http, Login, "\x05", ProbeAlive, ProbeAlive, 0},
    // Socks with a login.
    {"no login needed", Socks, Login, std::string("\x05\x00", 2), ProbeAlive, ProbeAlive, 0},
    {"login accepted", Socks, Login, std::string("\x05\x02\x01\x00", 4), ProbeAlive, ProbeAlive, 2},
    {"login refused", Socks, Login, std::string("\x05\x02\x01\x01", 4), ProbeLoginRefused, ProbeLoginRefused, 2},
    {"login refused with status 0xFF", Socks, Login, "\x05\x02\x01\xff", ProbeLoginRefused, ProbeLoginRefused, 2},
    {"login accepted under another version byte", Socks, Login, std::string("\x05\x02\x05\x00", 4), ProbeAlive,
     ProbeAlive, 2},
    {"login asked, then nothing", Socks, Login, "\x05\x02", ProbeUndecided, ProbeLoginRefused, 2},
    {"login reply cut short", Socks, Login, "\x05\x02\x01", ProbeUndecided, ProbeLoginRefused, 2},
    {"no acceptable method", Socks, Login, "\x05\xff", ProbeLoginRefused, ProbeLoginRefused, 0},
    {"a method not offered", Socks, Login, "\x05\x01", ProbeAlive, ProbeAlive, 0},
    {"only the version byte", Socks, Login, "\x05", ProbeUndecided, ProbeAlive, 0},
    {"SOCKS 4 with a login", Socks, Login, std::string("\x00\x5b", 2), ProbeDead, ProbeDead, 0},
    {"HTTP 407 to the greeting", Socks, Login, "HTTP/1.1 407 Proxy Authentication Required\r\n", ProbeDead,
     ProbeDead, 0},
    {"nothing", Socks, Login, "", ProbeUndecided, ProbeDead, 0},
    {"bytes after the decision", Socks, Login, std::string("\x05\x02\x01\x00\x05\x02 more", 11), ProbeAlive,
     ProbeAlive, 2},
};

struct Fed {
    ProbeOutcome decided = ProbeUndecided;
    ProbeOutcome final = ProbeUndecided;
    std::string sent;
    size_t sentAfter = 0;  // reply bytes fed when the first bytes to send came
    bool flipped = false;  // a decision changed by later bytes
};

// The replies fed in the pieces given by their sizes (the rest last).
static Fed Feed(const ExchangeCase& c, const std::vector<size_t>& pieces) {
    ProbeExchange exchange = MakeExchange(c.type, c.login, Request);
    Fed fed;
    size_t at = 0;
    auto feed = [&](size_t size) {
        std::string sent;
        ProbeOutcome now = FeedExchange(&exchange, (const unsigned char*)c.replies.data() + at, size, &sent);
        at += size;
        if (!sent.empty() && fed.sent.empty()) fed.sentAfter = at;
        fed.sent += sent;
        if (fed.decided != ProbeUndecided && now != fed.decided) fed.flipped = true;
        fed.decided = now;
    };
    for (size_t size : pieces) feed(size);
    feed(c.replies.size() - at);
    fed.final = FinalOutcome(exchange);
    return fed;
}

static void ExpectFed(const ExchangeCase& c, const Fed& fed) {
    EXPECT_EQ(fed.decided, c.decided);
    EXPECT_EQ(fed.final, c.final);
    EXPECT_FALSE(fed.flipped);
    EXPECT_EQ(fed.sent, c.sentAfter > 0 ? LoginRequest : "");
}

TEST(ProbeExchange, RepliesDecideTheSameWholeOrSplitAnywhere) {
    for (const ExchangeCase& c : ExchangeCases) {
        SCOPED_TRACE(c.name);
        ExpectFed(c, Feed(c, {}));
        for (size_t split = 0; split <= c.replies.size(); ++split) {
            SCOPED_TRACE("split after " + std::to_string(split));
            ExpectFed(c, Feed(c, {split}));
        }
        // A byte at a time: the login request goes as soon as the server's
        // choice of method has come, not before.
        Fed bytewise = Feed(c, std::vector<size_t>(c.replies.size(), 1));
        ExpectFed(c, bytewise);
        EXPECT_EQ(bytewise.sentAfter, c.sentAfter);
    }
}

// Without a login the exchange is the rule of probe_rules, for any first
// bytes of a reply: every byte value at each of the first places.
TEST(ProbeExchange, WithoutALoginIsThePlainRule) {
    const std::string prefixes[] = {"", "\x05", "H", "HTTP/1.1 ", "HTTP/1.0 4", "HTTP/1.1 40"};
    for (ServerType type : {Http, Socks}) {
        for (const std::string& prefix : prefixes) {
            for (int value = 0; value < 256; ++value) {
                std::string reply = prefix + (char)value;
                ProbeExchange exchange = MakeExchange(type, NoLogin, Request);
                std::string sent;
                ProbeOutcome outcome = FeedExchange(&exchange, (const unsigned char*)reply.data(), reply.size(), &sent);
                ASSERT_EQ(outcome, JudgeReplySoFar((const unsigned char*)reply.data(), reply.size()))
                    << type << " " << reply;
                ASSERT_EQ(FinalOutcome(exchange),
                          IsAliveReply((const unsigned char*)reply.data(), reply.size()) ? ProbeAlive : ProbeDead);
                ASSERT_TRUE(sent.empty());
            }
        }
    }
}

TEST(ProbeExchange, HeardFromOnceAnyReplyByteCame) {
    ProbeExchange exchange = MakeExchange(Socks, Login, Request);
    EXPECT_FALSE(ExchangeHeardFrom(exchange));
    std::string sent;
    FeedExchange(&exchange, (const unsigned char*)"\x05\x02", 2, &sent);
    EXPECT_TRUE(ExchangeHeardFrom(exchange)) << "the login reply is awaited, the method reply came";
    EXPECT_EQ(Bytes(exchange.reply.bytes, exchange.reply.length), "");
}
