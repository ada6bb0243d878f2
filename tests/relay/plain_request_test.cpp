/*
 * Checks how a plain proxy request read from a client is rewritten for the upstream server, and
 * how body framing separates a body from the bytes after it. ReadPlain runs the client handshake
 * over a whole request head and keeps the parsed request. UpstreamRequestHead turns that request
 * into the head sent to an Http or Socks server. TakeBody is fed each body at every cut, and a
 * piecewise read must end as a whole one does.
 */
#include "relay/plain_request.h"

#include <string>

#include <gtest/gtest.h>

#include "exchange_splits.h"
#include "relay/client_handshake.h"
#include "relay/http_body.h"

// Admits without a login and requires the whole head, fed at once, to finish the handshake as a
// plain request; a failure names the head.
static ClientRequest ReadPlain(const std::string& head) {
    ClientHandshake handshake = StartClientHandshake(AdmitFreely, LoginTexts{nullptr, nullptr});
    std::string sent;
    EXPECT_EQ(FeedClient(&handshake, head.data(), head.size(), &sent), HandshakeDone) << head;
    EXPECT_EQ(handshake.request.kind, PlainRequest);
    return handshake.request;
}

TEST(UpstreamRequestHead, OneRequestToItsOwnHostWithoutTheClientsHopByHopHeaders) {
    struct Case {
        const char* name;
        std::string client;
        std::string toHttp;   // to an Http server with the login bob/pw
        std::string toSocks;  // through a Socks server's tunnel
    };
    // In the first case, Host becomes the URL's host. Proxy-Authorization, Proxy-Connection,
    // Keep-Alive, Connection and the x-trace header that Connection names are dropped, matched
    // regardless of case. Connection: close is added, then the server's own login for Http.
    // Through Socks, the request line carries only the path and query.
    const Case cases[] = {
        {"hop-by-hop headers and the client's Host go",
         "GET http://example.com/a?b=c HTTP/1.1\r\n"
         "Host: other.example\r\n"
         "User-Agent: curl/8\r\n"
         "Proxy-Authorization: Basic cG9ydDpsb2dpbg==\r\n"
         "Proxy-Connection: Keep-Alive\r\n"
         "Keep-Alive: timeout=5\r\n"
         "Connection: keep-alive, X-Trace\r\n"
         "x-trace: 1\r\n"
         "Accept: */*\r\n\r\n",
         "GET http://example.com/a?b=c HTTP/1.1\r\n"
         "Host: example.com\r\n"
         "User-Agent: curl/8\r\n"
         "Accept: */*\r\n"
         "Connection: close\r\n"
         "Proxy-Authorization: Basic Ym9iOnB3\r\n\r\n",
         "GET /a?b=c HTTP/1.1\r\n"
         "Host: example.com\r\n"
         "User-Agent: curl/8\r\n"
         "Accept: */*\r\n"
         "Connection: close\r\n\r\n"},
        {"a fragment stays with the client; a later HTTP/1.x goes as 1.1",
         "GET http://example.com/page#part HTTP/1.7\r\n\r\n",
         "GET http://example.com/page HTTP/1.1\r\n"
         "Host: example.com\r\n"
         "Connection: close\r\n"
         "Proxy-Authorization: Basic Ym9iOnB3\r\n\r\n",
         "GET /page HTTP/1.1\r\n"
         "Host: example.com\r\n"
         "Connection: close\r\n\r\n"},
        {"a port other than 80, HTTP/1.0, bare line feeds, a body's framing kept even when Connection names it",
         "POST http://10.1.2.3:8080?q HTTP/1.0\n"
         "Content-Length: 4\n"
         "Connection: Content-Length\n\n",
         "POST http://10.1.2.3:8080/?q HTTP/1.0\r\n"
         "Host: 10.1.2.3:8080\r\n"
         "Content-Length: 4\r\n"
         "Connection: close\r\n"
         "Proxy-Authorization: Basic Ym9iOnB3\r\n\r\n",
         "POST /?q HTTP/1.0\r\n"
         "Host: 10.1.2.3:8080\r\n"
         "Content-Length: 4\r\n"
         "Connection: close\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRequest request = ReadPlain(c.client);
        EXPECT_EQ(UpstreamRequestHead(request, UpstreamHttp, LoginTexts{"bob", "pw"}), c.toHttp);
        EXPECT_EQ(UpstreamRequestHead(request, UpstreamSocks, LoginTexts{"bob", "pw"}), c.toSocks);
    }
    // An Http server without a login gets no Proxy-Authorization at all.
    ClientRequest request = ReadPlain(cases[0].client);
    // Both a null and an empty login count as none.
    for (const char* none : {(const char*)nullptr, ""}) {
        EXPECT_EQ(UpstreamRequestHead(request, UpstreamHttp, LoginTexts{none, none}).find("Proxy-Authorization"),
                  std::string::npos);
    }
}

// A body's bytes fed at every cut: how many belong to the body, and how
// the framing ends.
static size_t BodyAtEveryCut(const BodyFraming& start, const std::string& bytes, BodyState* state) {
    // Cut 0 is the whole input: its count and end state are the reference that every split and the
    // bytewise feed must match.
    std::vector<Cut> cuts = EveryCut(bytes);
    size_t wholeTaken = 0;
    for (size_t i = 0; i < cuts.size(); ++i) {
        BodyFraming framing = start;
        size_t taken = 0;
        // Each piece reports how many of its bytes belong to the body, and the sum is the body
        // taken by this cut.
        for (const std::string& piece : cuts[i].pieces) taken += TakeBody(&framing, piece.data(), piece.size());
        if (i == 0) {
            wholeTaken = taken;
            *state = framing.state;
        }
        // A malformed body ends the connection: what was passed before it
        // does not matter.
        if (framing.state != BodyMalformed) {
            EXPECT_EQ(taken, wholeTaken) << cuts[i].name;
        }
        EXPECT_EQ(framing.state, *state) << cuts[i].name;
    }
    return wholeTaken;
}

TEST(BodyFraming, PassesExactlyTheBodyAndNoByteAfterIt) {
    struct Case {
        const char* name;
        BodyFraming framing;
        std::string body;  // the body, and then the bytes that follow it
        size_t bodySize;
        BodyState state;
    };
    const std::string chunked = "5\r\nhello\r\n1A;ext=\"x\"\r\n" + std::string(26, 'z') + "\r\n0\r\n\r\n";
    const std::string trailers = "3\nabc\n0\nX-Sum: 1\nY: 2\n\n";
    const std::string spaced = "A \t;e\r\n0123456789\r\n0\r\n\r\n";
    // With a length of 4, bodyGET gives 4 and leaves GET for the next request. In 10\r\nabc the
    // size is hex 16, so all 7 bytes are taken and more is awaited. 0\r\n takes 3 and waits for
    // the closing empty line. The size 1000000000000000 has 16 digits, one more than 15.
    const Case cases[] = {
        {"no body", NoBodyFraming(), "GET http://next/ HTTP/1.1\r\n", 0, BodyComplete},
        {"a length", LengthFraming(4), "bodyGET", 4, BodyComplete},
        {"a length not yet come", LengthFraming(10), "body", 4, BodyMore},
        {"a length of 0", LengthFraming(0), "GET", 0, BodyComplete},
        {"chunks with an extension", ChunkedFraming(), chunked + "GET", chunked.size(), BodyComplete},
        {"chunks with bare line feeds and trailers", ChunkedFraming(), trailers + "GET", trailers.size(),
         BodyComplete},
        {"upper-case hex and spaces before an extension", ChunkedFraming(), spaced, spaced.size(),
         BodyComplete},
        {"a chunk not yet whole", ChunkedFraming(), "10\r\nabc", 7, BodyMore},
        {"the last chunk without its empty line", ChunkedFraming(), "0\r\n", 3, BodyMore},
        {"a size that is no number", ChunkedFraming(), "zz\r\nabc", 0, BodyMalformed},
        {"an empty size line", ChunkedFraming(), "\r\nabc", 0, BodyMalformed},
        {"a size over 15 hex digits", ChunkedFraming(), "1000000000000000\r\n", 0, BodyMalformed},
        {"data longer than its size", ChunkedFraming(), "3\r\nabcd\r\n0\r\n\r\n", 0, BodyMalformed},
        {"a size line over its limit", ChunkedFraming(), "1;" + std::string(MostChunkLineBytes, 'e') + "\r\n", 0,
         BodyMalformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyState state = BodyMore;
        size_t taken = BodyAtEveryCut(c.framing, c.body, &state);
        EXPECT_EQ(state, c.state);
        // A malformed body's count is not checked, since the connection ends there.
        if (c.state != BodyMalformed) {
            EXPECT_EQ(taken, c.bodySize);
        }
    }
}

TEST(BodyFraming, TrailerLinesAreBoundedInAll) {
    BodyFraming framing = ChunkedFraming();
    // Each trailer line is only 113 bytes, but lines are added until their total passes
    // MostTrailerBytes, so the limit is on all trailer lines together.
    std::string lines = "0\r\n";
    while (lines.size() <= MostTrailerBytes) lines += "X-Padding: " + std::string(100, 'p') + "\r\n";
    TakeBody(&framing, lines.data(), lines.size());
    EXPECT_EQ(framing.state, BodyMalformed);
}

TEST(BodyFraming, TheClientsRequestGivesItsFraming) {
    // With no length or transfer coding the body is NoBody. A lower-case content-length with
    // spaces around 12 still gives a length of 12. Of two Transfer-Encoding headers, the last,
    // Chunked in mixed case, makes the body chunked.
    EXPECT_EQ(ReadPlain("GET http://e.com/ HTTP/1.1\r\n\r\n").body.kind, NoBody);
    ClientRequest length = ReadPlain("PUT http://e.com/ HTTP/1.1\r\ncontent-length:  12 \r\n\r\n");
    EXPECT_EQ(length.body.kind, LengthBody);
    EXPECT_EQ(length.body.remaining, 12u);
    EXPECT_EQ(ReadPlain("POST http://e.com/ HTTP/1.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: Chunked\r\n\r\n")
                  .body.kind,
              ChunkedBody);
}
