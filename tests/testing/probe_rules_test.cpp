#include "manager/testing/probe_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(HttpProbeRequest, IsFourLinesEndedByLineFeedsOnly) {
    EXPECT_EQ(HttpProbeRequest("www.example.com"),
              "GET http://www.example.com/ HTTP/1.1\nHost: www.example.com:80\nConnection: close\n\n");
    std::string longHost(255, 'h');
    std::string request = HttpProbeRequest(longHost.c_str());
    EXPECT_EQ(request.find('\r'), std::string::npos);
    EXPECT_EQ(request.size(), std::string("GET http:/// HTTP/1.1\nHost: :80\nConnection: close\n\n").size() + 2 * 255);
}

TEST(ProbeHostSetting, FallsBackWhereARequestLineCannotCarryTheText) {
    struct Case {
        const char* text;
        const char* host;
    };
    const Case cases[] = {
        {"probe.example.org", "probe.example.org"}, {"", DefaultProbeHost},          {"a b", DefaultProbeHost},
        {"a\tb", DefaultProbeHost},                 {"host/path", DefaultProbeHost}, {"h\x7f", DefaultProbeHost},
        {"h\x01", DefaultProbeHost},                {"10.0.0.1", "10.0.0.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProbeHostSetting(c.text), c.host) << c.text;
    EXPECT_EQ(ProbeHostSetting(nullptr), DefaultProbeHost);
}

// A port the probe would have to cut to 16 bits names another server.
TEST(ProbePort, OnlyOneTo65535) {
    struct Case {
        const char* text;
        int port;
    };
    const Case cases[] = {
        {"3128", 3128},  {"1", 1},      {"65535", 65535}, {" 080", 80}, {"3128abc", 3128}, {"0", 0},
        {"65536", 0},    {"106801", 0}, {"-1", 0},        {"", 0},      {"abc", 0},        {"99999999999", 0},
        {"-65535", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ProbePort(c.text), c.port) << c.text;
    EXPECT_EQ(ProbePort(nullptr), 0);
}

struct ReplyCase {
    std::string bytes;
    bool alive;
};

class ReplyVerdictTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyVerdictTest, JudgesOnlyTheFirstTenBytes) {
    const std::string& reply = GetParam().bytes;
    EXPECT_EQ(IsAliveReply((const unsigned char*)reply.data(), reply.size()) != 0, GetParam().alive);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyVerdictTest,
    ::testing::Values(ReplyCase{"HTTP/1.1 200 OK\r\n\r\n", true}, ReplyCase{"http/1.0 302 Found\r\n", true},
                      ReplyCase{"HTTP/1.0 204", true}, ReplyCase{"Http/1.1 3", true},
                      ReplyCase{"HTTP/1.1 407 Proxy Authentication Required\r\n", false},
                      ReplyCase{"HTTP/1.1 502 Bad Gateway\r\n", false}, ReplyCase{"HTTP/1.1 100 Continue", false},
                      ReplyCase{"HTTP/2 200", false}, ReplyCase{"HTTP/1.1 2", true}, ReplyCase{"HTTP/1.1 ", false},
                      ReplyCase{"HTTP/1.1  200", false}, ReplyCase{std::string("\x05\xff", 2), true},
                      ReplyCase{std::string("\x05", 1), true}, ReplyCase{std::string("\x00\x5a", 2), false},
                      ReplyCase{"HTTP/1.1 200", true}, ReplyCase{"<html>HTTP/1.1 200", false}, ReplyCase{"", false},
                      ReplyCase{std::string("HTTP/1.1 2\x00", 11), true},
                      ReplyCase{std::string("HTTP/1\x00.1 200", 13), false}));

// A reply that arrives in two pieces, split at every position of its first
// 12 bytes: undecided until the bytes the rule needs have come, then the
// verdict of the whole reply, whatever the split.
struct SplitCase {
    const char* name;
    std::string bytes;
    size_t decidedAt;  // bytes needed to decide; 0: never decided before the end
    bool alive;
};

TEST(GatheredReply, DecidesAsSoonAsTheRuleHasItsBytesWhereverTheReplyIsSplit) {
    const SplitCase cases[] = {
        {"200", "HTTP/1.1 200 OK\r\n\r\n", 10, true},
        {"lower-case 302", "http/1.0 302 Found\r\n", 10, true},
        {"407", "HTTP/1.1 407 Proxy Authentication Required\r\n", 10, false},
        {"HTTP/2", "HTTP/2 200\r\n\r\n", 6, false},
        {"SOCKS 5", std::string("\x05\xff", 2), 1, true},
        {"SOCKS 4", std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8), 1, false},
        {"HTML", "<html><body>", 1, false},
        {"status line cut short", "HTTP/1.1", 0, false},
        {"two blanks", "HTTP/1.1  200 OK", 10, false},
    };
    for (const SplitCase& c : cases) {
        for (size_t split = 0; split <= 12 && split <= c.bytes.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + ", split after " + std::to_string(split));
            const unsigned char* bytes = (const unsigned char*)c.bytes.data();
            GatheredReply reply = {};
            GatherReply(&reply, bytes, split);
            ProbeOutcome first = JudgeReplySoFar(reply.bytes, reply.length);
            if (c.decidedAt == 0 || split < c.decidedAt) EXPECT_EQ(first, ProbeUndecided);
            else EXPECT_EQ(first, c.alive ? ProbeAlive : ProbeDead);
            GatherReply(&reply, bytes + split, c.bytes.size() - split);
            EXPECT_EQ(reply.length, std::min(c.bytes.size(), GatheredReplyBytes));
            EXPECT_EQ(std::string((const char*)reply.bytes, reply.length), c.bytes.substr(0, reply.length));
            ProbeOutcome whole = JudgeReplySoFar(reply.bytes, reply.length);
            EXPECT_EQ(whole, c.decidedAt == 0 ? ProbeUndecided : c.alive ? ProbeAlive : ProbeDead);
            EXPECT_EQ(FinalVerdict(reply) != 0, c.alive) << "when the server closes or the time-out comes";
        }
    }
}

TEST(GatheredReply, KeepsTheStatusLineUpToItsCodeOfManyPieces) {
    const std::string bytes = "HTTP/1.0 204 No Content\r\n";
    GatheredReply reply = {};
    for (char c : bytes) {
        ProbeOutcome before = JudgeReplySoFar(reply.bytes, reply.length);
        GatherReply(&reply, (const unsigned char*)&c, 1);
        if (reply.length < JudgedReplyBytes) EXPECT_EQ(before, ProbeUndecided) << reply.length;
    }
    EXPECT_EQ(std::string((const char*)reply.bytes, reply.length), "HTTP/1.0 204");
    EXPECT_EQ(JudgeReplySoFar(reply.bytes, reply.length), ProbeAlive);
}

TEST(SocksGreeting, OffersNoMethod) {
    EXPECT_EQ(SocksGreetingSize, 2u);
    EXPECT_EQ(SocksGreeting[0], 0x05);
    EXPECT_EQ(SocksGreeting[1], 0x00);
}
