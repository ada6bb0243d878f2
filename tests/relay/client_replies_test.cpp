/*
 * Checks the replies the relay gives a client in the client's own protocol: the tunnel-ready
 * answer, a reply when the relay's server fails, and what that server said of the target. HTTP
 * clients get whole messages in their request's version, SOCKS 5 clients a ten-byte reply with a
 * code and a zero IPv4 address and port, and SOCKS 4 clients eight bytes with 0x5A or 0x5B.
 */
#include "relay/client_replies.h"

#include <string>

#include <gtest/gtest.h>

// Builds a string from byte values, so binary replies can be written as lists.
static std::string B(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text += (char)b;
    return text;
}

// Sets only protocol and minor version; the first test expects a tunnel answer from the rest's
// defaults, so the default kind is not PlainRequest.
static ClientRequest Client(ClientProtocol protocol, int httpMinor = 1) {
    ClientRequest request;
    request.protocol = protocol;
    request.httpMinor = httpMinor;
    return request;
}

TEST(ClientReplies, TheTunnelIsUpInTheClientsOwnProtocol) {
    EXPECT_EQ(TunnelReadyReply(Client(ClientHttp, 0)), "HTTP/1.0 200 Connection established\r\n\r\n");
    EXPECT_EQ(TunnelReadyReply(Client(ClientHttp, 1)), "HTTP/1.1 200 Connection established\r\n\r\n");
    EXPECT_EQ(TunnelReadyReply(Client(ClientSocks5)), B({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(TunnelReadyReply(Client(ClientSocks4)), B({0, 0x5A, 0, 0, 0, 0, 0, 0}));
    ClientRequest plain = Client(ClientHttp);
    plain.kind = PlainRequest;
    EXPECT_EQ(TunnelReadyReply(plain), "") << "a plain request's answer is the server's";
}

TEST(ClientReplies, AFailedServerIsToldWhyInTheClientsProtocol) {
    struct Case {
        ServerFailure reason;
        const char* line;
        int socks5;
    };
    // SOCKS 5 codes carry the standard's meanings, 1 general failure, 4 host unreachable, 5
    // connection refused, while SOCKS 4 gets 0x5B for every reason.
    const Case cases[] = {
        {ServerLoginRefused, "the server refused the login", 1},
        {ServerWantsLogin, "the server asks for a login", 1},
        {ServerNoAnswer, "the server did not answer", 4},
        {ServerRefused, "the server refused the connection", 5},
        {ServerNameNotFound, "the server's name could not be found", 4},
        {ServerClosed, "the server closed the connection during the handshake", 1},
        {ServerNotUnderstood, "the server's answer was not understood", 1},
        {ServerNoneSet, "no server is set for this port", 1},
    };
    for (const Case& c : cases) {
        std::string body = std::string(c.line) + "\n";
        // Content-Length is the body's size: "the server did not answer\n" gives 26.
        EXPECT_EQ(ServerFailureReply(Client(ClientHttp, 0), c.reason),
                  "HTTP/1.0 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        EXPECT_EQ(ServerFailureReply(Client(ClientSocks5), c.reason), B({5, c.socks5, 0, 1, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(ServerFailureReply(Client(ClientSocks4), c.reason), B({0, 0x5B, 0, 0, 0, 0, 0, 0}));
    }
}

TEST(ClientReplies, WhatTheServerSaidOfTheTargetIsPassedOn) {
    const std::string tinyproxy500 =
        "HTTP/1.1 500 Unable to connect\r\nServer: tinyproxy/1.11.1\r\nContent-Type: text/html\r\n"
        "Connection: close\r\n\r\n<html>...</html>\n";
    struct Case {
        UpstreamType type;
        int code;  // a Socks server's code or an Http server's status
        std::string reply;
        std::string httpStart;  // to an HTTP/1.1 client
        int socks5;
    };
    // A Socks server's code goes to a SOCKS 5 client unchanged, even 0x7E; an HTTP client gets 403
    // for 2, 504 for 6 and 502 otherwise. An Http server's status maps to SOCKS 5 codes: 403 to 2,
    // 504 to 6, 400 to 1, 500 to 4.
    const Case cases[] = {
        {UpstreamSocks, 5, "", "HTTP/1.1 502 Bad Gateway\r\n", 5},
        {UpstreamSocks, 3, "", "HTTP/1.1 502 Bad Gateway\r\n", 3},
        {UpstreamSocks, 4, "", "HTTP/1.1 502 Bad Gateway\r\n", 4},
        {UpstreamSocks, 2, "", "HTTP/1.1 403 Forbidden\r\n", 2},
        {UpstreamSocks, 6, "", "HTTP/1.1 504 Gateway Timeout\r\n", 6},
        {UpstreamSocks, 0x7E, "", "HTTP/1.1 502 Bad Gateway\r\n", 0x7E},
        {UpstreamHttp, 500, tinyproxy500, tinyproxy500, 4},
        {UpstreamHttp, 403, "HTTP/1.1 403 Forbidden\r\n\r\n", "HTTP/1.1 403 Forbidden\r\n\r\n", 2},
        {UpstreamHttp, 504, "HTTP/1.0 504 Gateway Timeout\r\n\r\n", "HTTP/1.0 504 Gateway Timeout\r\n\r\n", 6},
        {UpstreamHttp, 400, "HTTP/1.1 400 Bad Request\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.httpStart);
        TargetError error;
        error.type = c.type;
        (c.type == UpstreamSocks ? error.socksCode : error.httpStatus) = c.code;
        error.reply = c.reply;
        std::string http = TargetErrorReply(Client(ClientHttp), error);
        EXPECT_EQ(http.substr(0, c.httpStart.size()), c.httpStart);
        if (c.type == UpstreamHttp) {
            EXPECT_EQ(http, c.reply) << "an Http server's reply goes as it came";
        }
        EXPECT_EQ(TargetErrorReply(Client(ClientSocks5), error), B({5, c.socks5, 0, 1, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(TargetErrorReply(Client(ClientSocks4), error), B({0, 0x5B, 0, 0, 0, 0, 0, 0}));
        // What a Socks server's code means, in a line for an HTTP client.
        if (c.type == UpstreamSocks && c.code == 5) {
            EXPECT_NE(http.find("\r\n\r\nthe target refused the connection\n"), std::string::npos);
        }
    }
    // A code of 00 would tell a SOCKS 5 client the tunnel is up.
    TargetError zero;
    zero.type = UpstreamSocks;
    // An error whose code is left unset still gives a SOCKS 5 code byte of 1.
    EXPECT_EQ(TargetErrorReply(Client(ClientSocks5), zero)[1], 1);
}
