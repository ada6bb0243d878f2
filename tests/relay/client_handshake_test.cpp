/*
 * Drives the relay's client handshake over HTTP proxy requests, SOCKS 5 and SOCKS 4/4a, feeding
 * the same bytes at every split EveryCut makes and requiring each split to end as the whole does.
 * A run starts a handshake with an admission and the port's login, feeds pieces to FeedClient
 * until the state leaves HandshakeMore, and then gathers the state, failure, replies, parsed
 * request and the bytes past the request. Further tests check that nothing is answered before a
 * message is whole, the full 407 text, and how AdmitClient picks an admission.
 */
#include "relay/client_handshake.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange_splits.h"
#include "relay/client_replies.h"
#include "relay/http_head.h"

// Builds a string from byte values, so binary messages with zero bytes can be written as lists.
static std::string B(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text += (char)b;
    return text;
}

// The login a port asks for under AdmitWithLogin; the right and wrong logins below, in HTTP Basic
// and SOCKS 5 form, are measured against it.
static const LoginTexts PortLogin = {"bob", "pw"};
// Base64 of "bob:pw".
static const std::string RightBasic = "Proxy-Authorization: Basic Ym9iOnB3\r\n";

// What one run ended with, kept together so a split run can be compared with the whole field by
// field.
struct Ended {
    HandshakeState state;
    ClientFailure failure;
    std::string sent;
    ClientRequest request;
    std::string after;  // the leftover and the bytes fed after the end
};

// Feeds the pieces in order and stops at the first piece after which the state is no longer
// HandshakeMore, so nothing is fed once the handshake has decided. On HandshakeDone the
// handshake's leftover is joined with the pieces never fed, giving all the client sent past its
// request however the bytes were cut. A run still undecided leaves after empty.
static Ended RunClient(ClientAdmission admission, const Cut& cut) {
    ClientHandshake handshake = StartClientHandshake(admission, PortLogin);
    Ended ended = {HandshakeMore, ClientNoFailure, "", ClientRequest(), ""};
    for (size_t i = 0; i < cut.pieces.size(); ++i) {
        const std::string& piece = cut.pieces[i];
        ended.state = FeedClient(&handshake, piece.data(), piece.size(), &ended.sent);
        if (ended.state == HandshakeDone) ended.after = handshake.leftover + PiecesAfter(cut, i);
        if (ended.state != HandshakeMore) break;
    }
    // Failure and request are taken even when the run failed, so failing runs compare their
    // failure codes too.
    ended.failure = handshake.failure;
    ended.request = handshake.request;
    return ended;
}

// Runs the bytes at every cut: each must end as the whole does.
static Ended RunEveryCut(ClientAdmission admission, const std::string& bytes) {
    // EveryCut is told whether the bytes are longer than MostHeadBytes. The first cut serves as
    // the reference, named whole; every cut, that one included, is checked against it.
    std::vector<Cut> cuts = EveryCut(bytes, bytes.size() > MostHeadBytes);
    Ended whole = RunClient(admission, cuts[0]);
    for (const Cut& cut : cuts) {
        Ended split = RunClient(admission, cut);
        // Protocol and kind are not compared per cut; the done cases check them on the whole run
        // only.
        EXPECT_EQ(split.state, whole.state) << cut.name;
        EXPECT_EQ(split.failure, whole.failure) << cut.name;
        EXPECT_EQ(split.sent, whole.sent) << cut.name;
        EXPECT_EQ(split.after, whole.after) << cut.name;
        EXPECT_EQ(split.request.host, whole.request.host) << cut.name;
        EXPECT_EQ(split.request.port, whole.request.port) << cut.name;
        EXPECT_EQ(split.request.path, whole.request.path) << cut.name;
        EXPECT_EQ(split.request.headerLines, whole.request.headerLines) << cut.name;
    }
    return whole;
}

// One request the handshake must accept: its admission and bytes, and what the parsed request, the
// replies and the leftover must be.
struct DoneCase {
    const char* name;
    ClientAdmission admission;
    std::string bytes;
    ClientProtocol protocol;
    RequestKind kind;
    std::string host;
    int port;
    std::string sent;   // the replies before the tunnel is up
    std::string after;  // what the client sent beyond its request
};

TEST(ClientHandshake, ReadsEachProtocolsRequestAtEveryCut) {
    // A CONNECT head without its closing blank line, so each case ends it itself, after a login
    // line where it needs one.
    const std::string connect = "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n";
    // A SOCKS 5 CONNECT by name: version 5, command 1, reserved 0, address type 3, an 11-byte
    // name, then the port in network order, 1 * 256 + 187 = 443.
    const std::string socks5Connect = B({5, 1, 0, 3, 11}) + "example.com" + B({1, 187});
    // HTTP cases send nothing and leave a body or pipelined data in after; an absolute-form URL
    // with no port gives 80, and the host keeps its case though the scheme's case is ignored.
    // SOCKS 5 answers the greeting with {5, 0}, or with {5, 2} and then {1, 0} once a login is
    // given; under AdmitFreely any login passes. SOCKS 4 sends nothing here; an address 0.0.0.x
    // with x not 0 marks SOCKS 4a, whose name follows the user id's closing zero.
    const DoneCase cases[] = {
        {"HTTP CONNECT with data pipelined", AdmitFreely, connect + "\r\n" + "\x16\x03\x01tls", ClientHttp,
         TunnelRequest, "example.com", 443, "", "\x16\x03\x01tls"},
        {"HTTP/1.0 CONNECT, bare line feeds", AdmitFreely, "CONNECT 10.0.0.1:8080 HTTP/1.0\n\n", ClientHttp,
         TunnelRequest, "10.0.0.1", 8080, "", ""},
        {"empty lines before the request line", AdmitFreely, "\r\n\r\n" + connect + "\r\n", ClientHttp,
         TunnelRequest, "example.com", 443, "", ""},
        {"absolute-form GET with a query", AdmitFreely, "GET http://example.com/a/b?c=d HTTP/1.1\r\n\r\n",
         ClientHttp, PlainRequest, "example.com", 80, "", ""},
        {"absolute-form POST with a port and its body", AdmitFreely,
         "POST HTTP://Example.com:8080?q HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", ClientHttp, PlainRequest,
         "Example.com", 8080, "", "body"},
        {"HTTP CONNECT with the port's login", AdmitWithLogin, connect + RightBasic + "\r\n", ClientHttp,
         TunnelRequest, "example.com", 443, "", ""},
        {"HTTP login scheme in lower case", AdmitWithLogin,
         connect + "proxy-authorization: basic   Ym9iOnB3\r\n\r\n", ClientHttp, TunnelRequest, "example.com", 443,
         "", ""},
        {"SOCKS 5 name, data pipelined", AdmitFreely, B({5, 1, 0}) + socks5Connect + "data", ClientSocks5,
         TunnelRequest, "example.com", 443, B({5, 0}), "data"},
        {"SOCKS 5 IPv4, both methods offered", AdmitFreely,
         B({5, 2, 2, 0}) + B({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}), ClientSocks5, TunnelRequest, "127.0.0.1", 80,
         B({5, 0}), ""},
        {"SOCKS 5 with a login where none applies: any login is taken", AdmitFreely,
         B({5, 1, 2}) + B({1, 3}) + "eve" + B({1}) + "x" + socks5Connect, ClientSocks5, TunnelRequest,
         "example.com", 443, B({5, 2, 1, 0}), ""},
        {"SOCKS 5 with the port's login", AdmitWithLogin,
         B({5, 2, 0, 2}) + B({1, 3}) + "bob" + B({2}) + "pw" + socks5Connect, ClientSocks5, TunnelRequest,
         "example.com", 443, B({5, 2, 1, 0}), ""},
        {"SOCKS 4 address and user id", AdmitFreely, B({4, 1, 0, 80, 192, 168, 1, 2}) + "user" + B({0}),
         ClientSocks4, TunnelRequest, "192.168.1.2", 80, "", ""},
        {"SOCKS 4a name, empty user id, data pipelined", AdmitFreely,
         B({4, 1, 1, 187, 0, 0, 0, 9, 0}) + "example.com" + B({0}) + "data", ClientSocks4, TunnelRequest,
         "example.com", 443, "", "data"},
    };
    for (const DoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ended ended = RunEveryCut(c.admission, c.bytes);
        ASSERT_EQ(ended.state, HandshakeDone);
        EXPECT_EQ(ended.request.protocol, c.protocol);
        EXPECT_EQ(ended.request.kind, c.kind);
        EXPECT_EQ(ended.request.host, c.host);
        EXPECT_EQ(ended.request.port, c.port);
        EXPECT_EQ(ended.sent, c.sent);
        EXPECT_EQ(ended.after, c.after);
    }
}

// One input the handshake must refuse, with its failure code and only the start of its reply, so
// later headers and bodies may change without breaking the cases.
struct FailCase {
    const char* name;
    ClientAdmission admission;
    std::string bytes;
    ClientFailure failure;
    std::string reply;  // the start of what the client is answered
};

TEST(ClientHandshake, RefusesWhatItCannotCarryWithTheProtocolsOwnReply) {
    const std::string connect = "CONNECT example.com:443 HTTP/1.1\r\n";
    const std::string socks5Request = B({5, 1, 0, 1, 127, 0, 0, 1, 0, 80});
    // HTTP refusals answer in the request's minor version, except the rejected HTTP/2.0, answered
    // as 1.1; 400 marks a malformed head, 431 a head past MostHeadBytes, 407 a missing or wrong
    // login and 403 a client turned away. SOCKS 5 answers {5, 0xFF} when no method can be chosen,
    // {1, 1} after a failed login exchange, and after the request the standard's codes: 7 for the
    // command, 8 for the address type, 1 otherwise. Each SOCKS 4 refusal here answers {0, 0x5B}.
    const FailCase cases[] = {
        {"origin form", AdmitFreely, "GET /index.html HTTP/1.1\r\nHost: example.com\r\n\r\n", ClientOriginForm,
         "HTTP/1.1 400 Bad Request\r\n"},
        {"https scheme", AdmitFreely, "GET https://example.com/ HTTP/1.1\r\n\r\n", ClientMalformed,
         "HTTP/1.1 400 "},
        {"CONNECT without a port", AdmitFreely, "CONNECT example.com HTTP/1.1\r\n\r\n", ClientMalformed,
         "HTTP/1.1 400 "},
        {"CONNECT to port 0", AdmitFreely, "CONNECT example.com:0 HTTP/1.0\r\n\r\n", ClientMalformed,
         "HTTP/1.0 400 "},
        {"CONNECT to port 65536", AdmitFreely, "CONNECT example.com:65536 HTTP/1.1\r\n\r\n", ClientMalformed,
         "HTTP/1.1 400 "},
        {"CONNECT to an IPv6 literal", AdmitFreely, "CONNECT [::1]:443 HTTP/1.1\r\n\r\n", ClientMalformed,
         "HTTP/1.1 400 "},
        {"a user name in the target", AdmitFreely, "GET http://u@example.com/ HTTP/1.1\r\n\r\n", ClientMalformed,
         "HTTP/1.1 400 "},
        {"HTTP/2.0", AdmitFreely, "GET http://example.com/ HTTP/2.0\r\n\r\n", ClientMalformed, "HTTP/1.1 400 "},
        {"two spaces in the request line", AdmitFreely, "GET  http://example.com/ HTTP/1.1\r\n\r\n",
         ClientMalformed, "HTTP/1.1 400 "},
        {"a folded header line", AdmitFreely, "GET http://example.com/ HTTP/1.1\r\nA: b\r\n c\r\n\r\n",
         ClientMalformed, "HTTP/1.1 400 "},
        {"a CR inside a header line", AdmitFreely, "GET http://example.com/ HTTP/1.1\r\nA: b\rX: c\r\n\r\n",
         ClientMalformed, "HTTP/1.1 400 "},
        {"a space before a header's colon", AdmitFreely, "GET http://example.com/ HTTP/1.1\r\nA : b\r\n\r\n",
         ClientMalformed, "HTTP/1.1 400 "},
        {"Content-Length and chunked", AdmitFreely,
         "POST http://e.com/ HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", ClientMalformed,
         "HTTP/1.1 400 "},
        {"two Content-Lengths", AdmitFreely,
         "POST http://e.com/ HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", ClientMalformed,
         "HTTP/1.1 400 "},
        {"a Content-Length that is no number", AdmitFreely,
         "POST http://e.com/ HTTP/1.1\r\nContent-Length: -3\r\n\r\n", ClientMalformed, "HTTP/1.1 400 "},
        {"a Content-Length over 18 digits", AdmitFreely,
         "POST http://e.com/ HTTP/1.1\r\nContent-Length: 9999999999999999999\r\n\r\n", ClientMalformed,
         "HTTP/1.1 400 "},
        {"chunked not last", AdmitFreely,
         "POST http://e.com/ HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", ClientMalformed,
         "HTTP/1.1 400 "},
        {"an unknown coding alone", AdmitFreely, "POST http://e.com/ HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
         ClientMalformed, "HTTP/1.1 400 "},
        {"a head over its limit", AdmitFreely,
         "GET http://e.com/ HTTP/1.1\r\nX: " + std::string(MostHeadBytes, 'a') + "\r\n\r\n", ClientHeadTooLarge,
         "HTTP/1.1 431 "},
        {"HTTP without the port's login", AdmitWithLogin, connect + "\r\n", ClientNoLogin,
         "HTTP/1.1 407 Proxy Authentication Required\r\n"},
        {"HTTP with a wrong password", AdmitWithLogin,
         connect + "Proxy-Authorization: Basic Ym9iOnB4\r\n\r\n", ClientWrongLogin, "HTTP/1.1 407 "},
        {"HTTP with the password's start", AdmitWithLogin, connect + "Proxy-Authorization: Basic Ym9iOnA=\r\n\r\n",
         ClientWrongLogin, "HTTP/1.1 407 "},
        {"HTTP with another scheme", AdmitWithLogin, connect + "Proxy-Authorization: Bearer Ym9iOnB3\r\n\r\n",
         ClientWrongLogin, "HTTP/1.1 407 "},
        {"HTTP from a stranger", RefuseStranger, connect + "\r\n", ClientTurnedAway, "HTTP/1.1 403 Forbidden\r\n"},
        {"HTTP from a barred address, even with the login", RefuseBarred, connect + RightBasic + "\r\n",
         ClientTurnedAway, "HTTP/1.1 403 "},
        {"SOCKS 5 offering only GSSAPI", AdmitFreely, B({5, 1, 1}), ClientUnsupported, B({5, 0xFF})},
        {"SOCKS 5 offering no method", AdmitFreely, B({5, 0}), ClientUnsupported, B({5, 0xFF})},
        {"SOCKS 5 not offering the login", AdmitWithLogin, B({5, 1, 0}), ClientNoLogin, B({5, 0xFF})},
        {"SOCKS 5 wrong password", AdmitWithLogin, B({5, 1, 2, 1, 3}) + "bob" + B({2}) + "px", ClientWrongLogin,
         B({5, 2, 1, 1})},
        {"SOCKS 5 the password's start", AdmitWithLogin, B({5, 1, 2, 1, 3}) + "bob" + B({1}) + "p",
         ClientWrongLogin, B({5, 2, 1, 1})},
        {"SOCKS 5 wrong user name", AdmitWithLogin, B({5, 1, 2, 1, 3}) + "bod" + B({2}) + "pw", ClientWrongLogin,
         B({5, 2, 1, 1})},
        {"SOCKS 5 empty login", AdmitWithLogin, B({5, 1, 2, 1, 0, 0}), ClientWrongLogin, B({5, 2, 1, 1})},
        {"SOCKS 5 login of another version", AdmitWithLogin, B({5, 1, 2, 5, 3}) + "bob" + B({2}) + "pw",
         ClientMalformed, B({5, 2, 1, 1})},
        {"SOCKS 5 from a stranger", RefuseStranger, B({5, 1, 0}), ClientTurnedAway, B({5, 0xFF})},
        {"SOCKS 5 from a barred address", RefuseBarred, B({5, 2, 0, 2}), ClientTurnedAway, B({5, 0xFF})},
        {"SOCKS 5 BIND", AdmitFreely, B({5, 1, 0, 5, 2, 0, 1, 127, 0, 0, 1, 0, 80}), ClientUnsupported,
         B({5, 0, 5, 7, 0, 1})},
        {"SOCKS 5 UDP ASSOCIATE", AdmitFreely, B({5, 1, 0, 5, 3, 0, 1, 0, 0, 0, 0, 0, 0}), ClientUnsupported,
         B({5, 0, 5, 7})},
        {"SOCKS 5 IPv6", AdmitFreely, B({5, 1, 0, 5, 1, 0, 4}) + std::string(16, '\0') + B({0, 80}),
         ClientUnsupported, B({5, 0, 5, 8})},
        {"SOCKS 5 unknown address type", AdmitFreely, B({5, 1, 0, 5, 1, 0, 9}), ClientUnsupported, B({5, 0, 5, 8})},
        {"SOCKS 5 empty name", AdmitFreely, B({5, 1, 0, 5, 1, 0, 3, 0, 0, 80}), ClientMalformed, B({5, 0, 5, 1})},
        {"SOCKS 5 name with a line end", AdmitFreely, B({5, 1, 0, 5, 1, 0, 3, 3}) + "a\r\n" + B({0, 80}),
         ClientMalformed, B({5, 0, 5, 1})},
        {"SOCKS 5 port 0", AdmitFreely, B({5, 1, 0}) + B({5, 1, 0, 1, 127, 0, 0, 1, 0, 0}), ClientMalformed,
         B({5, 0, 5, 1})},
        {"SOCKS 5 request of another version", AdmitFreely, B({5, 1, 0}) + B({4, 1, 0, 1, 127, 0, 0, 1, 0, 80}),
         ClientMalformed, B({5, 0, 5, 1})},
        {"SOCKS 4 BIND", AdmitFreely, B({4, 2, 0, 80, 127, 0, 0, 1, 0}), ClientUnsupported, B({0, 0x5B})},
        {"SOCKS 4 where the port's login applies", AdmitWithLogin, B({4, 1, 0, 80, 127, 0, 0, 1}) + "bob" + B({0}),
         ClientNoLogin, B({0, 0x5B})},
        {"SOCKS 4 from a stranger", RefuseStranger, B({4, 1, 0, 80, 127, 0, 0, 1, 0}), ClientTurnedAway,
         B({0, 0x5B})},
        {"SOCKS 4 to 0.0.0.0", AdmitFreely, B({4, 1, 0, 80, 0, 0, 0, 0, 0}), ClientMalformed, B({0, 0x5B})},
        {"SOCKS 4 port 0", AdmitFreely, B({4, 1, 0, 0, 127, 0, 0, 1, 0}), ClientMalformed, B({0, 0x5B})},
        {"SOCKS 4 user id over 255 bytes", AdmitFreely, B({4, 1, 0, 80, 127, 0, 0, 1}) + std::string(256, 'u'),
         ClientMalformed, B({0, 0x5B})},
        {"SOCKS 4a name over 255 bytes", AdmitFreely, B({4, 1, 0, 80, 0, 0, 0, 1, 0}) + std::string(256, 'n'),
         ClientMalformed, B({0, 0x5B})},
        {"SOCKS 4a name with a space", AdmitFreely, B({4, 1, 0, 80, 0, 0, 0, 1, 0}) + "a b" + B({0}),
         ClientMalformed, B({0, 0x5B})},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ended ended = RunEveryCut(c.admission, c.bytes);
        ASSERT_EQ(ended.state, HandshakeFailed);
        EXPECT_EQ(ended.failure, c.failure);
        // substr stops at what was sent, so a reply shorter than the expected start fails the
        // comparison.
        EXPECT_EQ(ended.sent.substr(0, c.reply.size()), c.reply);
    }
}

TEST(ClientHandshake, WaitsForTheWholeMessageBeforeAnswering) {
    // Each message short of its last byte: nothing decided, and nothing
    // answered but the messages before it.
    struct Case {
        std::string bytes;
        std::string sent;
        HandshakeState whole;  // once the last byte has come
    };
    // The first case's whole greeting offers methods 1, 2 and 0 and still leaves HandshakeMore,
    // since a request must follow. In the second, the greeting is already answered with {5, 0}
    // before the request's last byte comes. The HTTP cases end on the blank line's line feed, with
    // and without carriage returns.
    const Case cases[] = {
        {B({5, 3, 1, 2, 0}), "", HandshakeMore},
        {B({5, 1, 0, 5, 1, 0, 3, 4}) + "name" + B({0, 80}), B({5, 0}), HandshakeDone},
        {B({4, 1, 0, 80, 0, 0, 0, 1}) + "id" + B({0}) + "name" + B({0}), "", HandshakeDone},
        {"CONNECT example.com:443 HTTP/1.1\r\nHost: example.com\r\n\r\n", "", HandshakeDone},
        {"CONNECT example.com:443 HTTP/1.1\n\n", "", HandshakeDone},
    };
    for (const Case& c : cases) {
        ClientHandshake handshake = StartClientHandshake(AdmitFreely, PortLogin);
        std::string sent;
        // All but the last byte, which is then fed alone.
        std::string start = c.bytes.substr(0, c.bytes.size() - 1);
        EXPECT_EQ(FeedClient(&handshake, start.data(), start.size(), &sent), HandshakeMore);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(FeedClient(&handshake, &c.bytes.back(), 1, &sent), c.whole);
    }
}

TEST(ClientHandshake, AnsweredRepliesAreWholeHttpMessages) {
    ClientHandshake handshake = StartClientHandshake(AdmitWithLogin, PortLogin);
    std::string sent;
    std::string request = "CONNECT example.com:443 HTTP/1.0\r\n\r\n";
    ASSERT_EQ(FeedClient(&handshake, request.data(), request.size(), &sent), HandshakeFailed);
    // With AdmitWithLogin and no Proxy-Authorization, the 407 answers in the request's HTTP/1.0
    // with a Basic challenge, and its Content-Length is 29, the body line with its newline.
    EXPECT_EQ(sent,
              "HTTP/1.0 407 Proxy Authentication Required\r\n"
              "Content-Type: text/plain\r\n"
              "Content-Length: 29\r\n"
              "Proxy-Authenticate: Basic realm=\"Tessaron\"\r\n"
              "Connection: close\r\n\r\n"
              "this port asks for its login\n");
    // Nothing more once decided.
    EXPECT_EQ(FeedClient(&handshake, request.data(), request.size(), &sent), HandshakeFailed);
    // The first 407 sits at offset 9, in the status line, so a search from offset 20 finds one
    // only if the second feed appended another reply.
    EXPECT_EQ(sent.find("407", 20), std::string::npos);
}

TEST(ClientAdmission, OnlyThePortsLoginLetsAnotherComputerIn) {
    struct Case {
        int isLocal, portHasLogin, anyServerHasLogin, barred;
        ClientAdmission admission;
    };
    // A local client is admitted freely in each case here, even when barred. Another computer is
    // refused when barred whatever logins exist, admitted with the login when the port has one,
    // refused as a stranger when only a server has one, and admitted freely when none has.
    const Case cases[] = {
        {1, 0, 0, 0, AdmitFreely},    {1, 1, 1, 0, AdmitFreely},     {1, 0, 1, 1, AdmitFreely},
        {0, 0, 0, 0, AdmitFreely},    {0, 1, 0, 0, AdmitWithLogin},  {0, 1, 1, 0, AdmitWithLogin},
        {0, 0, 1, 0, RefuseStranger}, {0, 1, 1, 1, RefuseBarred},    {0, 0, 0, 1, RefuseBarred},
    };
    for (const Case& c : cases) {
        // The four flags print as digits, naming the failing case.
        EXPECT_EQ(AdmitClient(c.isLocal, c.portHasLogin, c.anyServerHasLogin, c.barred), c.admission)
            << c.isLocal << c.portHasLogin << c.anyServerHasLogin << c.barred;
    }
}
