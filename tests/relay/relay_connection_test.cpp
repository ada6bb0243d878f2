/*
 * Checks the relay connection record: which phase moves each mode allows, what each phase asks of
 * each side's socket, when a client that ends early has given up, which handshake has run past its
 * limit, and, through a fixture on scripted sockets, how a pass-through connection decides to go
 * on, close or move to the next server. A record is set up in order: AcceptConnection, EnterPhase
 * into the phase after acceptance, PlanRoute, then ServerConnected or StartNextServer on its
 * route. EnterPhase consults both the phase table and the route, so a committed route refuses a
 * move the table alone would allow. Each side keeps its own chunk, and the verdict functions read
 * those chunks' flags.
 */
#include "relay/relay_connection.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_stream.h"
#include "tests/shared/candidate_lists.h"

// All seven phases, so that the loops below can try every from-to pair, 49 per mode.
static const ConnectionPhase AllPhases[] = {PhaseNone,          PhaseAccepted,          PhaseClientHandshake,
                                            PhaseUpstreamConnecting, PhaseUpstreamHandshake, PhaseRelaying,
                                            PhaseClosing};

// A from-to pair of phases, kept in a std::set so that count() tells whether a move is allowed.
typedef std::pair<ConnectionPhase, ConnectionPhase> Move;

TEST(ConnectionPhases, EachModeMovesOnlyAlongItsOwnRoad) {
    // Every move allowed in each mode; every other pair is refused. Closing
    // may come from any phase of a connection.
    std::set<Move> passThrough = {
        {PhaseNone, PhaseAccepted},
        {PhaseAccepted, PhaseUpstreamConnecting},
        {PhaseUpstreamConnecting, PhaseRelaying},
        {PhaseRelaying, PhaseUpstreamConnecting},  // the server failed before its first byte
        {PhaseClosing, PhaseNone},
    };
    // Proxy mode adds a client handshake before the upstream connect and a server handshake after
    // it; a failed server handshake goes back to connecting.
    std::set<Move> proxy = {
        {PhaseNone, PhaseAccepted},
        {PhaseAccepted, PhaseClientHandshake},
        {PhaseClientHandshake, PhaseUpstreamConnecting},
        {PhaseUpstreamConnecting, PhaseUpstreamHandshake},
        {PhaseUpstreamHandshake, PhaseRelaying},
        {PhaseUpstreamHandshake, PhaseUpstreamConnecting},  // the server failed its handshake
        {PhaseRelaying, PhaseUpstreamConnecting},
        {PhaseClosing, PhaseNone},
    };
    // Closing is added from every phase except None and Closing. That leaves Closing to Closing
    // refused, which the next test relies on.
    for (ConnectionPhase from : AllPhases) {
        if (from == PhaseNone || from == PhaseClosing) continue;
        passThrough.insert({from, PhaseClosing});
        proxy.insert({from, PhaseClosing});
    }
    // Mode 0 is pass-through and mode 1 is proxy; the same int is passed to MayEnterPhase as its
    // third argument.
    for (int mode = 0; mode < 2; ++mode) {
        const std::set<Move>& allowed = mode ? proxy : passThrough;
        for (ConnectionPhase from : AllPhases) {
            for (ConnectionPhase to : AllPhases) {
                // MayEnterPhase must return exactly 1 or 0, because count() gives 1 or 0.
                EXPECT_EQ(MayEnterPhase(from, to, mode), allowed.count({from, to}) ? 1 : 0)
                    << "proxy mode " << mode << ": " << from << " -> " << to;
            }
        }
    }
}

TEST(ConnectionPhases, EnterPhaseRefusesAMoveBackOnceTheConnectionStays) {
    RelayConnectionRecord connection;
    // The socket value 7 stands as is; mode 0 makes this a pass-through connection.
    AcceptConnection(&connection, 7, 0);
    EXPECT_EQ(connection.phase, PhaseAccepted);
    // A refused move must leave the phase where it was, as the next line checks.
    EXPECT_FALSE(EnterPhase(&connection, PhaseRelaying)) << "no server has connected";
    EXPECT_EQ(connection.phase, PhaseAccepted);
    ASSERT_TRUE(EnterPhase(&connection, PhaseAfterAccept(0)));
    // The route starts on "a:1" with "b:2" as a candidate, so it has somewhere to move.
    FailoverCandidates candidates = CandidatesOf(1, {"b:2"});
    PlanRoute(&connection.route, "a:1", &candidates);
    ASSERT_TRUE(EnterPhase(&connection, PhaseAfterConnect(0)));
    // Relaying back to UpstreamConnecting is allowed while the route is uncommitted.
    EXPECT_TRUE(EnterPhase(&connection, PhaseUpstreamConnecting)) << "the route can still move";
    ASSERT_TRUE(EnterPhase(&connection, PhaseRelaying));
    CommitRoute(&connection.route);
    // The phase table still allows this move, so the refusal comes from the committed route.
    EXPECT_FALSE(EnterPhase(&connection, PhaseUpstreamConnecting)) << "the connection stays for good";
    EXPECT_EQ(connection.phase, PhaseRelaying);
    EXPECT_TRUE(EnterPhase(&connection, PhaseClosing));
    // A second Closing is refused, because Closing to Closing is not in the table.
    EXPECT_FALSE(EnterPhase(&connection, PhaseClosing));
    // Closing to None ends the cycle and leaves the record ready for reuse.
    EXPECT_TRUE(EnterPhase(&connection, PhaseNone));
}

TEST(ConnectionPhases, EachPhaseAsksEachSideForItsOwnEvents) {
    // This excludes WantsConnect, which only the upstream side asks for, and only while a server
    // is being reached.
    const int all = WantsRead | WantsWrite | WantsClose;
    struct Case {
        ConnectionPhase phase;
        int client;
        int upstream;
    };
    const Case cases[] = {
        {PhaseNone, 0, 0},
        // Until a server is connected the client's bytes wait in its socket.
        {PhaseAccepted, WantsClose, all | WantsConnect},
        {PhaseClientHandshake, all, 0},
        {PhaseUpstreamConnecting, WantsClose, all | WantsConnect},
        {PhaseUpstreamHandshake, WantsClose, all},
        {PhaseRelaying, all, all},
        {PhaseClosing, 0, 0},
    };
    // Each phase is checked on both sides. For example, PhaseRelaying wants read, write and close
    // on the client and on the upstream.
    for (const Case& c : cases) {
        EXPECT_EQ(SideInterest(c.phase, ClientSide), c.client) << c.phase;
        EXPECT_EQ(SideInterest(c.phase, UpstreamSide), c.upstream) << c.phase;
    }
}

// The table expects no given-up verdict without a reset once a proxy request is whole. It expects
// a verdict that stays only when a server's handshake carried the request and the client ended
// without reset or waiting bytes.
TEST(ConnectionPhases, AClientThatEndsBeforeItsConnectionRelaysHasGivenUpUnlessItsRequestWaits) {
    struct Case {
        int proxyMode;
        ConnectionPhase phase;
        int requestWhole;        // proxy mode: the client handshake has decided
        int requestInHandshake;  // the server's handshake carried the request
        int reset;
        int hasBytes;  // bytes kept or waiting in the client's socket
        int givenUp;
        int stays;  // kept, and the connection no longer moves
    };
    const Case cases[] = {
        // Pass-through: the bytes waiting decide.
        {0, PhaseAccepted, 0, 0, 0, 1, 0, 0},  // request and end, as HTTP/1.0 clients send
        {0, PhaseUpstreamConnecting, 0, 0, 0, 1, 0, 0},
        {0, PhaseUpstreamConnecting, 0, 0, 0, 0, 1, 0},
        {0, PhaseUpstreamConnecting, 0, 0, 1, 1, 1, 0},
        // Proxy mode before the request is whole: bytes of a part request do not count.
        {1, PhaseClientHandshake, 0, 0, 0, 1, 1, 0},
        {1, PhaseClientHandshake, 0, 0, 0, 0, 1, 0},
        // Proxy mode with the request whole: the exchange holds it, whatever waits in the socket.
        {1, PhaseUpstreamConnecting, 1, 0, 0, 0, 0, 0},
        {1, PhaseUpstreamConnecting, 1, 0, 1, 1, 1, 0},
        {1, PhaseUpstreamHandshake, 1, 0, 0, 0, 0, 0},  // a tunnel, or a Socks server: nothing sent yet
        {1, PhaseUpstreamHandshake, 1, 1, 0, 0, 0, 1},  // the server holds the request: never sent again
        {1, PhaseUpstreamHandshake, 1, 1, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        RelayConnectionRecord connection;
        AcceptConnection(&connection, 7, c.proxyMode);
        ASSERT_TRUE(EnterPhase(&connection, PhaseAfterAccept(c.proxyMode)));
        // Taking the whole request moves the connection straight from the client handshake to
        // UpstreamConnecting.
        if (c.requestWhole) {
            ASSERT_TRUE(TakeClientRequest(&connection));
            EXPECT_EQ(connection.phase, PhaseUpstreamConnecting);
        }
        FailoverCandidates candidates = CandidatesOf(1, {"b:2"});
        PlanRoute(&connection.route, "a:1", &candidates);
        // The phase and the handshake flag are set directly, reaching combinations that EnterPhase
        // alone would not produce.
        connection.phase = c.phase;
        connection.requestInHandshake = c.requestInHandshake;
        std::string what = "proxy mode " + std::to_string(c.proxyMode) + ", phase " + std::to_string(c.phase) +
                           ", request whole " + std::to_string(c.requestWhole) + ", in handshake " +
                           std::to_string(c.requestInHandshake) + ", reset " + std::to_string(c.reset) +
                           ", bytes " + std::to_string(c.hasBytes);
        EXPECT_EQ(HasClientGivenUp(&connection, c.reset, c.hasBytes), c.givenUp) << what;
        ConnectionVerdict verdict = FollowEarlyClientClose(&connection, c.reset, c.hasBytes);
        EXPECT_EQ(verdict, c.givenUp ? VerdictClose : VerdictGoOn) << what;
        // When the client has not given up, its end is kept as sourceClosing so it can be passed
        // on later.
        EXPECT_EQ(connection.sides[ClientSide].chunk.sourceClosing, !c.givenUp) << what << ": the end is kept";
        // Staying and treating a server close as an end must agree in every case.
        EXPECT_EQ(ShouldStayOnServer(&connection), c.stays) << what;
        EXPECT_EQ(IsServerCloseAnEnd(&connection), c.stays) << what;
    }
}

TEST(ConnectionPhases, OnlyAClientHandshakeTakesTheRequestAndEachServerStartsWithoutIt) {
    RelayConnectionRecord connection;
    AcceptConnection(&connection, 7, 0);
    ASSERT_TRUE(EnterPhase(&connection, PhaseAfterAccept(0)));
    EXPECT_FALSE(TakeClientRequest(&connection)) << "a pass-through port has no request";
    EXPECT_FALSE(connection.requestWhole);
    // Calling AcceptConnection again reuses the record, now in proxy mode.
    AcceptConnection(&connection, 7, 1);
    // This is refused because the record has not yet entered its client handshake.
    EXPECT_FALSE(TakeClientRequest(&connection)) << "the client has not said anything yet";
    ASSERT_TRUE(EnterPhase(&connection, PhaseAfterAccept(1)));
    ASSERT_TRUE(TakeClientRequest(&connection));
    EXPECT_TRUE(connection.requestWhole);
    FailoverCandidates candidates = CandidatesOf(1, {"b:2"});
    PlanRoute(&connection.route, "a:1", &candidates);
    // A server's handshake that carried the request holds it; the next server has not got it yet.
    ASSERT_TRUE(EnterPhase(&connection, PhaseAfterConnect(1)));
    // Marks that the current server's handshake carried the request, which ServerHoldsClientBytes
    // then reports.
    connection.requestInHandshake = 1;
    EXPECT_TRUE(ServerHoldsClientBytes(&connection));
    // Moves to the next server. After its connect and ReadyForServer, it must not count as holding
    // the request.
    ASSERT_TRUE(EnterPhase(&connection, PhaseUpstreamConnecting));
    ASSERT_TRUE(EnterPhase(&connection, PhaseAfterConnect(1)));
    ReadyForServer(&connection);
    EXPECT_FALSE(ServerHoldsClientBytes(&connection));
}

TEST(ConnectionPhases, OnlyAHandshakeThatHasLastedItsLimitIsPastIt) {
    struct Case {
        ConnectionPhase phase;
        RelayTicks startedAt;
        RelayTicks now;
        int past;
    };
    // Cases sit at the limit and one tick below it; the comparison is at or past, not strictly
    // past.
    const RelayTicks limit = HandshakeLimitMilliseconds;
    const Case cases[] = {
        {PhaseClientHandshake, 1000, 1000 + limit - 1, 0},
        {PhaseClientHandshake, 1000, 1000 + limit, 1},
        {PhaseUpstreamHandshake, 1000, 1000 + limit, 1},
        {PhaseUpstreamHandshake, 0xFFFFFF00, 0xFFFFFF00 + limit, 1},  // across the clock's wrap
        {PhaseUpstreamHandshake, 5000, 4000, 0},                      // a time before the start
        {PhaseUpstreamConnecting, 1000, 1000 + limit, 0},
        {PhaseRelaying, 1000, 1000 + limit, 0},
    };
    for (const Case& c : cases) {
        RelayConnectionRecord connection;
        AcceptConnection(&connection, 7, 1);
        connection.phase = c.phase;
        connection.handshakeStartedAt = c.startedAt;
        // The message prints the elapsed time, now minus start.
        EXPECT_EQ(IsHandshakePastLimit(&connection, c.now), c.past) << c.phase << " at " << c.now - c.startedAt;
    }
}

// A pass-through connection with fail-over between two servers, its sides on
// scripted sockets, driven as the relay drives it.
class ConnectionRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces the global chunk pool with a fake one, so that TearDown can check that every
        // chunk was released.
        ChunkPool = FakeChunkPool();
        AcceptConnection(&connection, AsSocket(&client), 0);
        ASSERT_TRUE(EnterPhase(&connection, PhaseAfterAccept(0)));
        FailoverCandidates candidates = CandidatesOf(1, {"next:80"});
        PlanRoute(&connection.route, "current:80", &candidates);
        // StartNextServer is expected to return 0 here, on the route's first start.
        ASSERT_EQ(StartNextServer(&connection.route, 0), 0);
    }
    void TearDown() override {
        for (ConnectionSideState& side : connection.sides) ReleaseChunkBytes(&side.chunk);
        // Nothing may be left held once both sides' chunks are released.
        EXPECT_EQ(ChunkPool.Held(), 0);
    }
    // Runs in the relay's order: report the connect on the route, attach the scripted server
    // socket, enter the post-connect phase, then ReadyForServer.
    void ServerConnects() {
        ServerConnected(&connection.route, 0, 0);
        connection.sides[UpstreamSide].socket = AsSocket(&server);
        ASSERT_TRUE(EnterPhase(&connection, PhaseAfterConnect(0)));
        ReadyForServer(&connection);
    }
    // A step of the direction read from the side, then what the relay makes of it.
    ConnectionVerdict Step(ConnectionSide from) {
        ConnectionSide to = from == ClientSide ? UpstreamSide : ClientSide;
        // This is sampled before the step, so FollowClientEnd can compare what the server held
        // before and after bytes moved.
        int held = ServerHoldsClientBytes(&connection);
        RelayStepOutcome outcome = RelayStep(connection.sides[from].socket, connection.sides[to].socket,
                                             &connection.sides[from].chunk);
        FollowClientEnd(&connection, held);
        // Staying is decided after each step, so a server's first answer or an overflowing request
        // commits the route before the verdict.
        if (ShouldStayOnServer(&connection)) StayOnServer(&connection);
        return VerdictAfterStep(&connection, from, outcome);
    }
    // The client's close is reported.
    void ClientCloses() {
        // The same before-and-after sampling as in Step, here for a close event that carries no
        // data.
        int held = ServerHoldsClientBytes(&connection);
        client.peerClosed = true;
        connection.sides[ClientSide].chunk.sourceClosing = 1;
        FollowClientEnd(&connection, held);
    }

    FakeSocket client, server;
    RelayConnectionRecord connection;
};

TEST_F(ConnectionRoadTest, AClientThatEndsWhileTheServerHoldsItsRequestStaysWithThatServer) {
    ServerConnects();
    client.incoming = "POST /order HTTP/1.1\r\n\r\n";
    EXPECT_EQ(Step(ClientSide), VerdictGoOn);
    EXPECT_EQ(server.received, client.incoming);
    // The whole request is still kept, so a server that has not answered can still be left for the
    // next one.
    EXPECT_TRUE(CanMove(&connection.route)) << "a silent server keeps the connection, and it may still move";

    // The client gives up; its end goes to the server.
    ClientCloses();
    EXPECT_EQ(Step(ClientSide), VerdictGoOn);
    EXPECT_TRUE(server.shutDown);
    // The server now holds the request and the client's end, so moving would repeat a request
    // whose client is gone.
    EXPECT_FALSE(CanMove(&connection.route));

    // The silent server closes in turn: an end, not a failure.
    server.peerClosed = true;
    connection.sides[UpstreamSide].chunk.sourceClosing = 1;
    EXPECT_EQ(Step(UpstreamSide), VerdictClose);
    EXPECT_TRUE(client.shutDown);
    // Once the route stays, the server's close is an end, so it never counts as a move or as a
    // failure.
    EXPECT_FALSE(HasMoved(&connection.route));
    EXPECT_EQ(VerdictAfterReset(&connection, UpstreamSide), VerdictClose) << "nor is a reset after it";
}

TEST_F(ConnectionRoadTest, AnEndSentWithTheRequestBeforeAnyServerConnectedGoesToTheNextServerWithIt) {
    // Request and end before the server is up, as HTTP/1.0 clients send.
    client.incoming = "GET / HTTP/1.0\r\n\r\n";
    ClientCloses();
    // No server was connected, so the end is not yet recorded as delivered to one.
    EXPECT_FALSE(connection.clientEndedOnServer);
    ServerConnects();
    EXPECT_EQ(Step(ClientSide), VerdictGoOn);
    EXPECT_EQ(server.received, client.incoming);
    EXPECT_TRUE(server.shutDown);
    // The end arrived before any server, so it does not fix the route: the request is still kept
    // and can be sent again.
    EXPECT_TRUE(CanMove(&connection.route));

    // The server closes before its first byte: it failed, and the next gets the request again.
    server.peerClosed = true;
    connection.sides[UpstreamSide].chunk.sourceClosing = 1;
    EXPECT_EQ(Step(UpstreamSide), VerdictNextServer);
    EXPECT_FALSE(client.shutDown);
    // The client's chunk still holds the whole request to send to the next server.
    EXPECT_EQ(std::string(connection.sides[ClientSide].chunk.bytes, connection.sides[ClientSide].chunk.length),
              client.incoming);
}

TEST_F(ConnectionRoadTest, AnEndThatCameWithTheRequestIsReadWithItAndKeepsTheRequestMovable) {
    // Request and end were there together, but only the connect was reported.
    ServerConnects();
    client.incoming = "GET / HTTP/1.0\r\n\r\n";
    client.peerClosed = true;
    EXPECT_EQ(Step(ClientSide), VerdictGoOn);
    // Both the request and the end must be forwarded in the one step.
    EXPECT_TRUE(server.shutDown) << "the end was left unread";
    EXPECT_TRUE(CanMove(&connection.route));
    server.peerClosed = true;
    connection.sides[UpstreamSide].chunk.sourceClosing = 1;
    // Because the route can still move, the server closing first counts as a failure.
    EXPECT_EQ(Step(UpstreamSide), VerdictNextServer);
}

TEST_F(ConnectionRoadTest, AConnectionStaysOnceTheServerAnswersOrTheClientSendsMoreThanIsKept) {
    struct Case {
        const char* what;
        size_t request;
        std::string answer;
        int stays;
    };
    const Case cases[] = {
        {"silent", 100, "", 0},
        {"answers a byte", 100, "x", 1},
        {"a full chunk and no more", (size_t)ChunkSize, "", 0},
        {"more than a chunk", (size_t)ChunkSize + 1, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the fixture by hand for each case: TearDown checks the pool, the sockets are
        // fresh, and SetUp builds a new route.
        TearDown();
        client = FakeSocket();
        server = FakeSocket();
        SetUp();
        ServerConnects();
        client.incoming = std::string(c.request, 'r');
        server.incoming = c.answer;
        EXPECT_EQ(Step(ClientSide), VerdictGoOn);
        EXPECT_EQ(Step(UpstreamSide), VerdictGoOn);
        EXPECT_EQ(CanMove(&connection.route), !c.stays);
        // The upstream chunk stays tentative exactly as long as the route can move.
        EXPECT_EQ(connection.sides[UpstreamSide].chunk.tentative, !c.stays);
    }
}

TEST_F(ConnectionRoadTest, FailuresMoveTheConnectionOnlyWhenTheServerFailedAndItCanMove) {
    struct Case {
        ConnectionSide from;
        RelayStepOutcome outcome;
        int committed;
        ConnectionVerdict verdict;
    };
    const Case cases[] = {
        {UpstreamSide, RelaySourceFailed, 0, VerdictNextServer},
        {ClientSide, RelayDestinationFailed, 0, VerdictNextServer},
        {ClientSide, RelaySourceFailed, 0, VerdictClose},       // the client failed
        {UpstreamSide, RelayDestinationFailed, 0, VerdictClose},
        {UpstreamSide, RelaySourceFailed, 1, VerdictClose},
        {UpstreamSide, RelayOutOfMemory, 0, VerdictClose},
        {UpstreamSide, RelayWaiting, 0, VerdictGoOn},
    };
    ServerConnects();
    for (const Case& c : cases) {
        // Setting committed directly separates this from movability: with it set, a failed server
        // means close.
        connection.route.committed = c.committed;
        EXPECT_EQ(VerdictAfterStep(&connection, c.from, c.outcome), c.verdict)
            << "side " << c.from << " outcome " << c.outcome << " committed " << c.committed;
    }
    connection.route.committed = 0;
    EXPECT_EQ(VerdictAfterReset(&connection, UpstreamSide), VerdictNextServer);
    EXPECT_EQ(VerdictAfterReset(&connection, ClientSide), VerdictClose);
    connection.sides[ClientSide].chunk.ended = 1;
    // Only the client direction has ended, so the connection goes on until the upstream direction
    // ends too.
    EXPECT_EQ(VerdictAfterStep(&connection, ClientSide, RelayEnded), VerdictGoOn) << "one direction is still open";
    connection.sides[UpstreamSide].chunk.ended = 1;
    EXPECT_EQ(VerdictAfterStep(&connection, UpstreamSide, RelayEnded), VerdictClose);
}
