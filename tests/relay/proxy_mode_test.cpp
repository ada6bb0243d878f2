// curl through a real relay's port to a web page on 127.0.0.1, with
// Debian's tinyproxy (an HTTP proxy) and microsocks (a SOCKS 5 server) as the
// port's servers, with and without their logins: ports that carry bytes, and
// ports that answer HTTP and SOCKS requests themselves and reach each server
// in its own protocol.
#include <memory>
#include <string>
#include <vector>

#include "port_servers_side.h"
#include "relay/relay_connection.h"
#include "relay_harness.h"
#include "shared/address_text.h"
#include "shared/base64.h"
#include "tests/support/unix_peers_win32.h"
#include "tests/support/web_service.h"


static const char PagePath[] = "/page";
static const char PeerUser[] = "alice";
static const char PeerPassword[] = "wonder7land";
static const char WrongPassword[] = "wrong7land";
static const char PortUser[] = "porter";
static const char PortPassword[] = "gate9keeper";
static const char OtherComputer[] = "127.0.0.2";

enum PeerKind { TinyproxyPeer, MicrosocksPeer };

static ServerProtocol ProtocolOf(PeerKind kind) {
    return kind == TinyproxyPeer ? ServerProtocolHttp : ServerProtocolSocks;
}

static bool IsHttp(CurlProxy client) { return client == CurlHttpProxy || client == CurlHttpTunnel; }

// What a fetch should come to: status 200 is the page, whole; another
// status is the proxy's answer to the request (to CONNECT for a tunnel);
// status 0 is a failure of curl, whose message holds curlSays when given;
// status -1 is anything but the page. Whatever is not the page leaves the
// web target without a request.
struct Expected {
    int status;
    const char* curlSays;
};

static const Expected Page = {200, nullptr};
static const Expected LoginRequired = {407, nullptr};
static const Expected Unauthorized = {401, nullptr};
static const Expected BadGateway = {502, nullptr};
static const Expected SocksFailure = {0, "complete SOCKS"};  // a SOCKS reply with an error code
static const Expected NoSocksMethod = {0, "No authentication method was acceptable"};
static const Expected SocksLoginRejected = {0, "User was rejected"};
static const Expected NotServed = {-1, nullptr};

// A refusal in the client's own protocol.
static Expected Refusal(CurlProxy client, const Expected& http, const Expected& socks) {
    return IsHttp(client) ? http : socks;
}

class ProxyPeersTest : public RelayProcessTest {
protected:
    void SetUp() override {
        RelayProcessTest::SetUp();
        for (const char* program : {TinyproxyProgram, MicrosocksProgram, CurlProgram}) {
            if (!UnixProgramExists(program)) GTEST_SKIP() << program << " is missing (tools/install-deps installs it)";
        }
        ASSERT_TRUE(servers.Start());
        page = RandomBytes(300000, 25);
        web.SetReply(PagePath, WholeReply(page));
    }

    void TearDown() override {
        RelayProcessTest::TearDown();
        servers.End();
    }

    std::string Target() const { return "http://" + web.Host() + PagePath; }
    std::string PortAddress() const { return "127.0.0.1:" + portText; }

    // A real proxy on 127.0.0.1, with the login when withLogin; null (the
    // test failed) when it does not start.
    static std::unique_ptr<UnixPeer> StartPeer(PeerKind kind, bool withLogin) {
        std::string user = withLogin ? PeerUser : "";
        std::string password = withLogin ? PeerPassword : "";
        std::unique_ptr<UnixPeer> peer;
        bool started = false;
        if (kind == TinyproxyPeer) {
            Tinyproxy* tinyproxy = new Tinyproxy;
            peer.reset(tinyproxy);
            started = tinyproxy->Start(user, password);
        } else {
            Microsocks* microsocks = new Microsocks;
            peer.reset(microsocks);
            started = microsocks->Start(user, password);
        }
        if (started) return peer;
        ADD_FAILURE() << (kind == TinyproxyPeer ? "tinyproxy" : "microsocks") << " did not start: " << peer->Output();
        return nullptr;
    }

    // Publishes the port's servers and logins, its server and its
    // fail-over list as the manager does, and starts the relay or signals it.
    void UsePort(const PortServers& setting, bool failover = false) {
        ASSERT_GT(setting.count, 0);
        ASSERT_TRUE(servers.Publish(0, port, setting));
        std::vector<std::string> candidates;
        for (int i = 1; i < setting.count; ++i) candidates.push_back(setting.servers[i].address);
        manager.SetFailover(0, port, failover ? 1 : 0, candidates);
        if (relays.empty()) {
            StartRelay(setting.servers[0].address);
        } else {
            Switch(setting.servers[0].address);
        }
    }

    CurlRequest Request(CurlProxy client, const std::string& proxyAddress) const {
        CurlRequest request;
        request.proxy = client;
        request.proxyAddress = proxyAddress;
        request.target = Target();
        return request;
    }

    // Fetches the page as the request says and checks the outcome, the
    // requests the web target saw included; returns what curl got.
    CurlResult ExpectFetch(const CurlRequest& request, const Expected& expected, const std::string& what) {
        SCOPED_TRACE(what + ", " + CurlProxyName(request.proxy));
        int before = web.Requests();
        CurlResult result = FetchThroughProxy(request);
        EXPECT_TRUE(result.finished) << result.errors;
        if (!result.finished) return result;
        std::string seen = "curl's exit code " + std::to_string(result.exitCode) + ", status " +
                           std::to_string(result.httpCode) + ", CONNECT status " + std::to_string(result.connectCode) +
                           ", errors: " + result.errors + "\nheads:\n" + result.headers;
        if (expected.status == 200) {
            bool served = result.exitCode == 0 && result.httpCode == 200 && result.body == page;
            EXPECT_TRUE(served) << "the page did not arrive whole: " << result.body.size() << " of " << page.size()
                                << " bytes; " << seen;
            if (served) {
                web.WaitForRequests(before + 1, 2000);
                EXPECT_EQ(web.Requests(), before + 1) << "the request reached the web target more than once";
            }
            return result;
        }
        if (expected.status > 0) {
            if (request.proxy == CurlHttpTunnel) {
                EXPECT_EQ(result.connectCode, expected.status) << seen;
            } else {
                EXPECT_EQ(result.httpCode, expected.status) << seen;
            }
        } else if (expected.status == 0) {
            EXPECT_NE(result.exitCode, 0) << seen;
            if (expected.curlSays != nullptr) {
                EXPECT_NE(result.errors.find(expected.curlSays), std::string::npos) << seen;
            }
        }
        EXPECT_TRUE(result.body != page) << "the page arrived";
        Sleep(100);
        EXPECT_EQ(web.Requests(), before) << "the web target saw the request";
        return result;
    }

    ServersSide servers;
    WebService web;
    std::string page;
};

TEST_F(ProxyPeersTest, CurlMeetsTheRealProxiesAsExpectedDirectlyAndThroughAPortThatCarriesBytes) {
    // What the tests of proxy mode take for granted about the peers: each
    // row directly and again through a port in pass-through mode, whose
    // relay must change nothing (curl gives the login itself).
    struct Case {
        const char* what;
        PeerKind peer;
        bool peerLogin;
        CurlProxy client;
        const char* password;  // what curl gives; null: no login
        Expected expected;
    };
    const Case cases[] = {
        {"tinyproxy", TinyproxyPeer, false, CurlHttpProxy, nullptr, Page},
        {"tinyproxy", TinyproxyPeer, false, CurlHttpTunnel, nullptr, Page},
        {"tinyproxy with BasicAuth, the right login", TinyproxyPeer, true, CurlHttpProxy, PeerPassword, Page},
        {"tinyproxy with BasicAuth, the right login", TinyproxyPeer, true, CurlHttpTunnel, PeerPassword, Page},
        {"tinyproxy with BasicAuth, no login", TinyproxyPeer, true, CurlHttpProxy, nullptr, LoginRequired},
        {"tinyproxy with BasicAuth, no login", TinyproxyPeer, true, CurlHttpTunnel, nullptr, LoginRequired},
        {"tinyproxy with BasicAuth, a wrong login", TinyproxyPeer, true, CurlHttpProxy, WrongPassword, Unauthorized},
        {"tinyproxy with BasicAuth, a wrong login", TinyproxyPeer, true, CurlHttpTunnel, WrongPassword, Unauthorized},
        {"microsocks", MicrosocksPeer, false, CurlSocks5Hostname, nullptr, Page},
        {"microsocks with a login, the right login", MicrosocksPeer, true, CurlSocks5Hostname, PeerPassword, Page},
        {"microsocks with a login, no login", MicrosocksPeer, true, CurlSocks5Hostname, nullptr, NoSocksMethod},
        {"microsocks with a login, a wrong login", MicrosocksPeer, true, CurlSocks5Hostname, WrongPassword,
         SocksLoginRejected},
    };
    std::unique_ptr<UnixPeer> peer;
    const Case* started = nullptr;
    for (const Case& c : cases) {
        if (started == nullptr || started->peer != c.peer || started->peerLogin != c.peerLogin) {
            peer.reset();
            peer = StartPeer(c.peer, c.peerLogin);
            ASSERT_TRUE(peer != nullptr);
            started = &c;
            UsePort(PortSettingOf(false, {{peer->Address(), ProtocolOf(c.peer), "", ""}}));
        }
        for (bool throughPort : {false, true}) {
            CurlRequest request = Request(c.client, throughPort ? PortAddress() : peer->Address());
            if (c.password != nullptr) {
                request.userName = PeerUser;
                request.password = c.password;
            }
            ExpectFetch(request, c.expected, std::string(c.what) + (throughPort ? ", through the port" : ", directly"));
        }
    }
    EXPECT_TRUE(peer->End()) << "the peer did not end";
    EXPECT_FALSE(IsListening(peer->Port())) << "the peer still listens";
}

// Ports in proxy mode.
class ProxyModeTest : public ProxyPeersTest {
protected:
    // Waits for the relay to report that the server refused the user name.
    bool WaitForRefusal(const std::string& server, const std::string& userName, DWORD milliseconds = 5000) {
        DWORD start = GetTickCount();
        do {
            FailoverNews news;
            if (ManagerSide::ReadNews(portText, &cursor, &news)) {
                if (news.moved) lastMove = news;
                for (int i = 0; i < news.refusedCount; ++i) {
                    if (SameAddress(news.refused[i].server, server.c_str()) && userName == news.refused[i].userName)
                        return true;
                }
            }
            Sleep(50);
        } while (GetTickCount() - start < milliseconds);
        return false;
    }

    FailoverNews News() {
        FailoverNews news;
        EXPECT_TRUE(ManagerSide::ReadNews(portText, &cursor, &news));
        return news;
    }

    FailoverCursor cursor = {0, 0, 0};
    FailoverNews lastMove = {};
};

static const CurlProxy EveryClient[] = {CurlHttpProxy, CurlHttpTunnel, CurlSocks5Hostname, CurlSocks4a};

TEST_F(ProxyModeTest, EveryClientProtocolReachesThePageThroughEveryKindOfServer) {
    struct Case {
        const char* what;
        PeerKind peer;
        bool peerLogin;
        bool proxyMode;
    };
    const Case cases[] = {
        {"tinyproxy", TinyproxyPeer, false, true},
        {"tinyproxy with BasicAuth", TinyproxyPeer, true, true},
        // A server with a login is reached in proxy mode whatever the port's mode.
        {"tinyproxy with BasicAuth, the port in pass-through mode", TinyproxyPeer, true, false},
        {"microsocks", MicrosocksPeer, false, true},
        {"microsocks with a login", MicrosocksPeer, true, true},
        {"microsocks with a login, the port in pass-through mode", MicrosocksPeer, true, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<UnixPeer> peer = StartPeer(c.peer, c.peerLogin);
        ASSERT_TRUE(peer != nullptr);
        ServerOfPort server = {peer->Address(), ProtocolOf(c.peer), c.peerLogin ? PeerUser : "",
                               c.peerLogin ? PeerPassword : ""};
        UsePort(PortSettingOf(c.proxyMode, {server}));
        for (CurlProxy client : EveryClient) ExpectFetch(Request(client, PortAddress()), Page, c.what);
    }
    FailoverNews news = News();
    EXPECT_EQ(news.refusedCount, 0) << "a right login was reported as refused";
    EXPECT_EQ(news.moved, 0);
}

TEST_F(ProxyModeTest, AServerThatRefusesItsLoginGivesTheClientTheReasonAndIsReported) {
    struct Case {
        const char* what;
        PeerKind peer;
    };
    const Case cases[] = {
        {"tinyproxy refuses the login", TinyproxyPeer},
        {"microsocks rejects the login", MicrosocksPeer},
    };
    for (const Case& c : cases) {
        std::unique_ptr<UnixPeer> peer = StartPeer(c.peer, true);
        ASSERT_TRUE(peer != nullptr);
        UsePort(PortSettingOf(true, {{peer->Address(), ProtocolOf(c.peer), PeerUser, WrongPassword}}));
        for (CurlProxy client : EveryClient) {
            // tinyproxy answers a wrong login on a plain request with 401,
            // which is what a web site asking for its own login sends too:
            // the plain request gets it as it came, and only a tunnel's
            // CONNECT tells a refused login.
            if (c.peer == TinyproxyPeer && client == CurlHttpProxy) {
                CurlResult result = ExpectFetch(Request(client, PortAddress()), Unauthorized, c.what);
                EXPECT_EQ(result.body.find(WrongPassword), std::string::npos)
                    << c.what << ": the body shows the password";
                continue;
            }
            CurlResult result =
                ExpectFetch(Request(client, PortAddress()), Refusal(client, BadGateway, SocksFailure), c.what);
            EXPECT_TRUE(WaitForRefusal(peer->Address(), PeerUser)) << c.what << ", " << CurlProxyName(client)
                                                                   << ": the refusal was not reported";
            if (client != CurlHttpProxy) continue;
            // The 502's body says why, in a line a user can read.
            EXPECT_NE(result.body.find("login"), std::string::npos) << c.what << ": the body says " << result.body;
            EXPECT_EQ(result.body.find(WrongPassword), std::string::npos) << c.what << ": the body shows the password";
        }
    }
}

TEST_F(ProxyModeTest, AConnectionFailsOverFromASocksServerThatRefusesItsLoginToAnHttpCandidate) {
    std::unique_ptr<UnixPeer> refusing = StartPeer(MicrosocksPeer, true);
    std::unique_ptr<UnixPeer> candidate = StartPeer(TinyproxyPeer, true);
    ASSERT_TRUE(refusing != nullptr && candidate != nullptr);
    UsePort(PortSettingOf(true, {{refusing->Address(), ServerProtocolSocks, PeerUser, WrongPassword},
                                 {candidate->Address(), ServerProtocolHttp, PeerUser, PeerPassword}}),
            true);
    for (CurlProxy client : EveryClient) {
        ExpectFetch(Request(client, PortAddress()), Page, "the candidate serves");
        EXPECT_TRUE(WaitForRefusal(refusing->Address(), PeerUser)) << CurlProxyName(client);
        EXPECT_EQ(lastMove.moved, 1) << CurlProxyName(client) << ": the move was not reported";
        EXPECT_TRUE(SameAddress(lastMove.servedBy, candidate->Address().c_str()))
            << CurlProxyName(client) << ": served by " << lastMove.servedBy;
        lastMove = FailoverNews();
    }
}

TEST_F(ProxyModeTest, ATargetThatRefusesIsNotTheServersFailure) {
    // The server reaches the target and says it refused: the connection
    // stays on its server, the candidate is never tried and no server is
    // reported as failed.
    struct Case {
        const char* what;
        PeerKind current, candidate;
    };
    const Case cases[] = {
        {"microsocks answers that the target refused", MicrosocksPeer, TinyproxyPeer},
        {"tinyproxy answers that it could not connect", TinyproxyPeer, MicrosocksPeer},
    };
    const std::string closedTarget = "http://127.0.0.1:" + std::to_string(UnusedPort()) + PagePath;
    for (const Case& c : cases) {
        std::unique_ptr<UnixPeer> current = StartPeer(c.current, false);
        std::unique_ptr<UnixPeer> candidate = StartPeer(c.candidate, false);
        ASSERT_TRUE(current != nullptr && candidate != nullptr);
        UsePort(PortSettingOf(true, {{current->Address(), ProtocolOf(c.current), "", ""},
                                     {candidate->Address(), ProtocolOf(c.candidate), "", ""}}),
                true);
        RelayCounters before;
        ASSERT_TRUE(ManagerSide::ReadCounters(portText, &before));
        for (CurlProxy client : EveryClient) {
            CurlRequest request = Request(client, PortAddress());
            request.target = closedTarget;
            ExpectFetch(request, NotServed, c.what);
        }
        Sleep(500);
        RelayCounters after;
        ASSERT_TRUE(ManagerSide::ReadCounters(portText, &after));
        EXPECT_EQ(after.failedAttempts, before.failedAttempts) << c.what << ": a server was counted as failed";
        EXPECT_EQ(after.failovers, before.failovers) << c.what;
        FailoverNews news = News();
        EXPECT_EQ(news.moved, 0) << c.what;
        EXPECT_EQ(news.refusedCount, 0) << c.what;
    }
}

TEST_F(ProxyModeTest, OtherComputersNeedThePortsOwnLogin) {
    std::unique_ptr<UnixPeer> peer = StartPeer(TinyproxyPeer, false);
    ASSERT_TRUE(peer != nullptr);
    UsePort(PortSettingOf(true, {{peer->Address(), ServerProtocolHttp, "", ""}}, PortUser, PortPassword));
    ChangeLocalOnly(0);

    enum Given { NoLogin, WrongLogin, RightLogin };
    struct Case {
        const char* from;
        Given given;
        CurlProxy client;
        Expected expected;
    };
    // The right logins first: the wrong ones that follow stay below the
    // number that has an address refused for a while.
    const Case cases[] = {
        {"127.0.0.1", NoLogin, CurlHttpProxy, Page},
        {"127.0.0.1", NoLogin, CurlHttpTunnel, Page},
        {"127.0.0.1", NoLogin, CurlSocks5Hostname, Page},
        {"127.0.0.1", NoLogin, CurlSocks4a, Page},
        {OtherComputer, RightLogin, CurlHttpProxy, Page},
        {OtherComputer, RightLogin, CurlHttpTunnel, Page},
        {OtherComputer, RightLogin, CurlSocks5Hostname, Page},
        {OtherComputer, RightLogin, CurlSocks4a, NotServed},  // SOCKS 4 has no password
        {OtherComputer, NoLogin, CurlHttpProxy, LoginRequired},
        {OtherComputer, NoLogin, CurlHttpTunnel, LoginRequired},
        {OtherComputer, NoLogin, CurlSocks5Hostname, NoSocksMethod},
        {OtherComputer, NoLogin, CurlSocks4a, NotServed},
        {OtherComputer, WrongLogin, CurlHttpProxy, LoginRequired},
        {OtherComputer, WrongLogin, CurlHttpTunnel, LoginRequired},
        {OtherComputer, WrongLogin, CurlSocks5Hostname, SocksLoginRejected},
    };
    const char* const givenNames[] = {"no login", "a wrong login", "the right login"};
    for (const Case& c : cases) {
        CurlRequest request = Request(c.client, PortAddress());
        request.sourceAddress = c.from;
        if (c.given != NoLogin) {
            request.userName = PortUser;
            request.password = c.given == RightLogin ? PortPassword : WrongPassword;
        }
        std::string what = std::string("from ") + c.from + ", " + givenNames[c.given];
        CurlResult result = ExpectFetch(request, c.expected, what);
        if (c.expected.status == 407) {
            EXPECT_NE(result.headers.find("Proxy-Authenticate: Basic realm=\"Tessaron\""), std::string::npos)
                << what << ": " << result.headers;
        }
    }
}

TEST_F(ProxyModeTest, APortThatLogsInUpstreamWithoutALoginOfItsOwnServesNoOtherComputer) {
    std::unique_ptr<UnixPeer> peer = StartPeer(MicrosocksPeer, true);
    ASSERT_TRUE(peer != nullptr);
    UsePort(PortSettingOf(true, {{peer->Address(), ServerProtocolSocks, PeerUser, PeerPassword}}));
    ChangeLocalOnly(0);
    for (CurlProxy client : EveryClient) {
        CurlRequest stranger = Request(client, PortAddress());
        stranger.sourceAddress = OtherComputer;
        ExpectFetch(stranger, NotServed, "from another computer");
        // Whatever login the stranger offers: the port has none to check it against.
        stranger.userName = PeerUser;
        stranger.password = PeerPassword;
        ExpectFetch(stranger, NotServed, "from another computer, with the server's login");
        CurlRequest local = Request(client, PortAddress());
        local.sourceAddress = "127.0.0.1";
        ExpectFetch(local, Page, "from this computer");
    }
}

// A request head read byte by byte up to its empty line; empty when the
// connection ends first.
static std::string ReadHead(SOCKET connection) {
    const size_t mostHeadBytes = 65536;
    std::string head;
    char c;
    while (head.size() < mostHeadBytes && recv(connection, &c, 1, 0) == 1) {
        head += c;
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
    }
    return "";
}

// An HTTP proxy that records the request heads of the one connection it
// takes and serves the page itself: a CONNECT gets "200 Connection
// established" and the tunnel's request the page, any other request the
// page at once.
class RecordingProxy {
public:
    explicit RecordingProxy(const std::string& page) : page(page) { worker.reset(new Worker([this] { Serve(); })); }
    ~RecordingProxy() { worker.reset(); }
    std::string Address() const { return server.Address(); }
    // Every head received, in order; waits for the connection's end.
    std::vector<std::string> Heads() {
        worker.reset();
        return heads;
    }
    // Whether the relay ended the connection once its client had its answer
    // and closed (after Heads).
    bool SawEnd() const { return sawEnd; }

private:
    void Serve() {
        SOCKET connection = server.Accept(20000);
        if (connection == INVALID_SOCKET) return;
        for (;;) {
            std::string head = ReadHead(connection);
            if (head.empty()) break;
            heads.push_back(head);
            if (head.compare(0, 8, "CONNECT ") == 0) {
                SendAll(connection, "HTTP/1.1 200 Connection established\r\n\r\n");
                continue;
            }
            SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                                    "\r\nConnection: close\r\n\r\n" + page);
            break;
        }
        sawEnd = SeesClosed(connection, 5000);
        closesocket(connection);
    }

    TestServer server;
    std::string page;
    std::vector<std::string> heads;
    bool sawEnd = false;
    std::unique_ptr<Worker> worker;  // ends before the rest
};

static bool HasHeader(const std::string& head, const std::string& line) {
    std::string lower = head, wanted = line;
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    for (char& c : wanted) c = (char)tolower((unsigned char)c);
    return lower.find("\r\n" + wanted) != std::string::npos;
}

TEST_F(ProxyModeTest, TheServerGetsItsOwnLoginAndNeverThePortsOrTheClientsHopByHopHeaders) {
    struct Case {
        const char* what;
        bool serverLogin;
        CurlProxy client;
    };
    const Case cases[] = {
        {"a server without a login", false, CurlHttpProxy},
        {"a server without a login", false, CurlHttpTunnel},
        {"a server with a login", true, CurlHttpProxy},
        {"a server with a login", true, CurlHttpTunnel},
    };
    const std::string portLogin = Base64Encode(std::string(PortUser) + ":" + PortPassword);
    const std::string serverLogin =
        "Proxy-Authorization: Basic " + Base64Encode(std::string(PeerUser) + ":" + PeerPassword);
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + CurlProxyName(c.client));
        RecordingProxy server(page);
        UsePort(PortSettingOf(true, {{server.Address(), ServerProtocolHttp, c.serverLogin ? PeerUser : "",
                                      c.serverLogin ? PeerPassword : ""}},
                              PortUser, PortPassword));
        if (first) ChangeLocalOnly(0);
        first = false;
        // From another computer, with the port's login.
        CurlRequest request = Request(c.client, PortAddress());
        request.sourceAddress = OtherComputer;
        request.userName = PortUser;
        request.password = PortPassword;
        CurlResult result = FetchThroughProxy(request);
        EXPECT_EQ(result.httpCode, 200) << result.errors << result.headers;
        EXPECT_TRUE(result.body == page) << "the page did not arrive whole: " << result.body.size() << " bytes";
        std::vector<std::string> heads = server.Heads();
        ASSERT_FALSE(heads.empty()) << "the server saw no request";
        EXPECT_TRUE(server.SawEnd()) << "the client's end did not reach the server";
        EXPECT_EQ(HasHeader(heads[0], serverLogin), c.serverLogin) << heads[0];
        for (const std::string& head : heads) {
            EXPECT_EQ(head.find(portLogin), std::string::npos) << "the port's login went upstream: " << head;
            EXPECT_FALSE(HasHeader(head, "Proxy-Connection:")) << head;
            if (!c.serverLogin) {
                EXPECT_FALSE(HasHeader(head, "Proxy-Authorization:")) << head;
            }
        }
    }
}

TEST_F(ProxyModeTest, AnAddressThatGivesTenWrongLoginsWithinAMinuteIsRefusedForAMinute) {
    std::unique_ptr<UnixPeer> peer = StartPeer(TinyproxyPeer, false);
    ASSERT_TRUE(peer != nullptr);
    UsePort(PortSettingOf(true, {{peer->Address(), ServerProtocolHttp, "", ""}}, PortUser, PortPassword));
    ChangeLocalOnly(0);
    CurlRequest request = Request(CurlHttpProxy, PortAddress());
    request.sourceAddress = OtherComputer;
    request.userName = PortUser;
    request.password = WrongPassword;
    for (int i = 1; i < 10; ++i) ExpectFetch(request, LoginRequired, "wrong login " + std::to_string(i));
    // The tenth may be answered as a wrong login or already refused.
    ExpectFetch(request, NotServed, "wrong login 10");
    request.password = PortPassword;
    ExpectFetch(request, NotServed, "the right login after ten wrong ones");
    request.proxy = CurlSocks5Hostname;
    ExpectFetch(request, NotServed, "the right login after ten wrong ones");
    // Only that address: another computer and this one are still served.
    request.sourceAddress = "127.0.0.3";
    ExpectFetch(request, Page, "another address");
    ExpectFetch(Request(CurlHttpProxy, PortAddress()), Page, "this computer");
}

// An HTTP proxy that takes one request with a body of a known size, answers
// it and ends its side, then keeps whatever else the relay sends until the
// relay closes.
class BodyCatchingServer {
public:
    explicit BodyCatchingServer(size_t bodyBytes) : bodyBytes(bodyBytes) {
        worker.reset(new Worker([this] { Serve(); }));
    }
    std::string Address() const { return server.Address(); }
    // Waits for the connection's end.
    void Wait() { worker.reset(); }

    std::string head, body, after;
    bool relayClosed = false;

private:
    void Serve() {
        SOCKET connection = server.Accept(20000);
        if (connection == INVALID_SOCKET) return;
        head = ReadHead(connection);
        body = ReceiveBytes(connection, bodyBytes, 5000);
        SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        shutdown(connection, SD_SEND);
        after = ReceiveUntilEnd(connection, &relayClosed, 5000);
        closesocket(connection);
    }

    TestServer server;
    size_t bodyBytes;
    std::unique_ptr<Worker> worker;  // ends before the rest
};

TEST_F(ProxyModeTest, APlainRequestsServerGetsItsBodyAndNoByteTheClientSendsAfterIt) {
    struct Case {
        const char* what;
        const char* framing;  // the header line that says how the body ends
        const char* first;    // sent with the head
        const char* rest;     // sent a moment later, once the server has the head
    };
    const Case cases[] = {
        {"a length body with its head", "Content-Length: 11", "hello world", ""},
        {"a length body in pieces", "Content-Length: 11", "hel", "lo world"},
        {"a chunked body in pieces", "Transfer-Encoding: chunked", "5\r\nhello\r\n", "6\r\n world\r\n0\r\n\r\n"},
    };
    // A later request on the same connection, which must never go out.
    const std::string later = "GET http://127.0.0.1:9/later HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = std::string(c.first) + c.rest;
        BodyCatchingServer server(body.size());
        UsePort(PortSettingOf(true, {{server.Address(), ServerProtocolHttp, "", ""}}));
        SOCKET client = ConnectTo(port);
        ASSERT_NE(client, INVALID_SOCKET);
        std::string head = "POST http://127.0.0.1:9/form HTTP/1.1\r\nHost: 127.0.0.1:9\r\n" + std::string(c.framing) +
                           "\r\n\r\n";
        ASSERT_TRUE(SendAll(client, head + c.first));
        Sleep(300);
        ASSERT_TRUE(SendAll(client, c.rest + later));
        bool ended = false;
        std::string answer = ReceiveUntilEnd(client, &ended, 10000);
        closesocket(client);
        server.Wait();
        EXPECT_TRUE(ended) << "the connection did not end after the response";
        EXPECT_EQ(answer.compare(0, 15, "HTTP/1.1 200 OK"), 0) << answer;
        EXPECT_EQ(answer.substr(answer.size() >= 2 ? answer.size() - 2 : 0), "ok") << answer;
        EXPECT_EQ(server.head.compare(0, 34, "POST http://127.0.0.1:9/form HTTP/"), 0) << server.head;
        EXPECT_TRUE(HasHeader(server.head, c.framing)) << server.head;
        EXPECT_EQ(server.body, body);
        EXPECT_EQ(server.after, "") << "bytes after the body reached the server";
        EXPECT_TRUE(server.relayClosed) << "the relay kept the server's connection after the response";
    }
}

TEST_F(ProxyModeTest, ASilentClientIsClosedAndASilentServerFailsOnceTheHandshakeLimitHasPassed) {
    // Takes connections into its backlog and never answers.
    TestServer silent;
    UsePort(PortSettingOf(true, {{silent.Address(), ServerProtocolHttp, "", ""}}));
    SOCKET quiet = ConnectTo(port);
    SOCKET asking = ConnectTo(port);
    ASSERT_NE(quiet, INVALID_SOCKET);
    ASSERT_NE(asking, INVALID_SOCKET);
    ASSERT_TRUE(SendAll(asking, "CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n"));
    DWORD start = GetTickCount();
    bool ended = false;
    std::string answer = ReceiveUntilEnd(asking, &ended, HandshakeLimitMilliseconds + 10000);
    DWORD waited = GetTickCount() - start;
    EXPECT_TRUE(ended);
    EXPECT_EQ(answer.compare(0, 24, "HTTP/1.1 502 Bad Gateway"), 0) << answer;
    EXPECT_NE(answer.find("did not answer"), std::string::npos) << answer;
    EXPECT_GE(waited + 1000, HandshakeLimitMilliseconds) << "the server was given up before its limit";
    EXPECT_TRUE(SeesClosed(quiet, 2000)) << "a client that said nothing kept its slot";
    closesocket(quiet);
    closesocket(asking);
}

TEST_F(ProxyModeTest, AllConnectionsAtOnceEachGetTheirOwnTunnelAndAreCarriedWhole) {
    TestServer upstream;  // an Http server that opens every tunnel itself
    UsePort(PortSettingOf(true, {{upstream.Address(), ServerProtocolHttp, "", ""}}));
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    std::vector<SOCKET> clients, servers;
    for (int i = 0; i < MaxConnections; ++i) {
        std::string target = "t" + std::to_string(i) + ":80";
        SOCKET client = ConnectTo(port);
        ASSERT_NE(client, INVALID_SOCKET) << i;
        clients.push_back(client);
        ASSERT_TRUE(SendAll(client, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
        SOCKET server = upstream.Accept(StartWait);
        ASSERT_NE(server, INVALID_SOCKET) << "connection " << i << " did not reach the server";
        servers.push_back(server);
        std::string head = ReadHead(server);
        ASSERT_EQ(head.compare(0, 9 + target.size(), "CONNECT " + target + " "), 0) << head;
        ASSERT_TRUE(SendAll(server, established));
        ASSERT_EQ(ReceiveBytes(client, established.size()), established) << i;
    }
    // Every tunnel open at once, each carrying its own bytes both ways.
    for (int i = 0; i < MaxConnections; ++i) ExpectRoundTrip(clients[i], servers[i], std::to_string(i));
    for (int i = 0; i < MaxConnections; ++i) {
        closesocket(clients[i]);
        closesocket(servers[i]);
    }
}

// An upstream server of either type that opens the way itself (an HTTP
// proxy's "200 Connection established", or a SOCKS 5 server's success) and
// then plays the target: it takes what the relay sends until the relay ends
// its sending side, only then answers, and closes. A plain request to an Http
// server is taken as it comes. One connection.
class EndWaitingServer {
public:
    EndWaitingServer(ServerProtocol protocol, const std::string& answer) : protocol(protocol), answer(answer) {
        worker.reset(new Worker([this] { Serve(); }));
    }
    std::string Address() const { return server.Address(); }
    // Waits for the connection's end (or for none to come).
    void Wait() { worker.reset(); }

    bool accepted = false;
    std::string received;  // after the way was opened, up to the relay's end
    bool sawEnd = false;

private:
    void Serve() {
        SOCKET connection = server.Accept(8000);
        if (connection == INVALID_SOCKET) return;
        accepted = true;
        if (protocol == ServerProtocolSocks ? OpenSocks(connection) : OpenHttp(connection)) {
            received += ReceiveUntilEnd(connection, &sawEnd, 5000);
            SendAll(connection, answer);
        }
        closesocket(connection);
    }
    bool OpenHttp(SOCKET connection) {
        std::string head = ReadHead(connection);
        if (head.compare(0, 8, "CONNECT ") != 0) {
            received = head;
            return !head.empty();
        }
        return SendAll(connection, "HTTP/1.1 200 Connection established\r\n\r\n");
    }
    // Greeting without a login, then CONNECT to an address or a name.
    bool OpenSocks(SOCKET connection) {
        std::string greeting = ReceiveBytes(connection, 2, 5000);
        if (greeting.size() != 2 || greeting[0] != 5) return false;
        if (ReceiveBytes(connection, (unsigned char)greeting[1], 5000).size() != (unsigned char)greeting[1])
            return false;
        if (!SendAll(connection, std::string("\x05\x00", 2))) return false;
        std::string request = ReceiveBytes(connection, 4, 5000);
        if (request.size() != 4 || request[1] != 1) return false;
        size_t rest = 6;  // an IPv4 address and the port
        if (request[3] == 3) {
            std::string length = ReceiveBytes(connection, 1, 5000);
            if (length.size() != 1) return false;
            rest = (unsigned char)length[0] + 2;
        }
        if (ReceiveBytes(connection, rest, 5000).size() != rest) return false;
        return SendAll(connection, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    }

    TestServer server;
    ServerProtocol protocol;
    std::string answer;
    std::unique_ptr<Worker> worker;  // ends before the rest
};

static const std::string SocksGreeting("\x05\x01\x00", 3);
static std::string Socks5Connect() { return std::string("\x05\x01\x00\x03\x0etarget.example\x00\x50", 21); }
static std::string Socks4aConnect() {
    return std::string("\x04\x01\x00\x50\x00\x00\x00\x01user\0target.example\0", 28);
}

static std::string HexOf(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        hex += "0123456789abcdef"[c >> 4];
        hex += "0123456789abcdef"[c & 15];
        hex += ' ';
    }
    return hex;
}

static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(ProxyModeTest, AClientThatEndsItsSideAfterItsRequestGetsTheWholeAnswer) {
    // The client sends its pieces a moment apart, then shuts down its
    // sending side. The server must get the request, whatever the client
    // sent after it, and the client's end, and its answer must come back.
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::string payload;  // what the server gets last before the end
        bool plain;           // a plain request: its head reaches the server too
    };
    const std::string post =
        "POST http://target.example/page HTTP/1.0\r\nHost: target.example\r\nContent-Length: 11\r\n\r\n";
    const std::string tunnel = "CONNECT target.example:80 HTTP/1.1\r\nHost: target.example:80\r\n\r\n";
    const Case cases[] = {
        {"an HTTP/1.0 GET", {"GET http://target.example/page HTTP/1.0\r\nHost: target.example\r\n\r\n"}, "", true},
        {"a POST whose body comes with its head", {post + "hello world"}, "hello world", true},
        {"a POST whose body follows its head", {post, "hello world"}, "hello world", true},
        {"a CONNECT with its first bytes", {tunnel + "first bytes"}, "first bytes", false},
        {"a SOCKS 5 CONNECT with its first bytes", {SocksGreeting + Socks5Connect() + "first bytes"}, "first bytes",
         false},
        {"a SOCKS 5 CONNECT with its first bytes after the greeting",
         {SocksGreeting, Socks5Connect() + "first bytes"},
         "first bytes",
         false},
        {"a SOCKS 4a CONNECT with its first bytes", {Socks4aConnect() + "first bytes"}, "first bytes", false},
    };
    const std::string answer =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
    for (ServerProtocol type : {ServerProtocolHttp, ServerProtocolSocks}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (type == ServerProtocolHttp ? ", an Http server" : ", a Socks server"));
            EndWaitingServer server(type, answer);
            UsePort(PortSettingOf(true, {{server.Address(), type, "", ""}}));
            SOCKET client = ConnectTo(port);
            ASSERT_NE(client, INVALID_SOCKET);
            for (size_t k = 0; k < c.pieces.size(); ++k) {
                if (k > 0) Sleep(300);
                ASSERT_TRUE(SendAll(client, c.pieces[k]));
            }
            shutdown(client, SD_SEND);
            bool ended = false;
            std::string got = ReceiveUntilEnd(client, &ended, 10000);
            closesocket(client);
            server.Wait();
            EXPECT_TRUE(ended) << "the connection did not end after the answer";
            EXPECT_TRUE(EndsWith(got, page)) << "the answer did not arrive whole: " << got.size() << " bytes";
            EXPECT_TRUE(server.accepted) << "the request never reached the server";
            EXPECT_TRUE(server.sawEnd) << "the client's end did not reach the server";
            EXPECT_TRUE(EndsWith(server.received, c.payload)) << server.received;
            if (c.plain) {
                EXPECT_NE(server.received.find("/page HTTP/1.0\r\n"), std::string::npos) << server.received;
            } else {
                EXPECT_EQ(server.received, c.payload);
            }
        }
    }
}

TEST_F(ProxyModeTest, AClientThatEndsBeforeItsRequestIsWholeIsClosedAndNoServerSeesIt) {
    struct Case {
        const char* what;
        std::string sent;
    };
    const Case cases[] = {
        {"an HTTP head without its empty line", "GET http://target.example/page HTTP/1.0\r\nHost: target.example\r\n"},
        {"a CONNECT head cut short", "CONNECT target.example:80 HTTP/1.1\r\n"},
        {"a SOCKS 5 greeting alone", SocksGreeting},
        {"a SOCKS 5 CONNECT cut short", SocksGreeting + Socks5Connect().substr(0, 9)},
        {"a SOCKS 4a CONNECT without its name's end", Socks4aConnect().substr(0, 20)},
    };
    // A candidate too: a client's end is never a server's failure.
    TestServer current, candidate;
    UsePort(PortSettingOf(true, {{current.Address(), ServerProtocolHttp, "", ""},
                                 {candidate.Address(), ServerProtocolSocks, "", ""}}),
            true);
    RelayCounters before;
    ASSERT_TRUE(ManagerSide::ReadCounters(portText, &before));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SOCKET client = ConnectTo(port);
        ASSERT_NE(client, INVALID_SOCKET);
        ASSERT_TRUE(SendAll(client, c.sent));
        shutdown(client, SD_SEND);
        bool ended = false;
        std::string got = ReceiveUntilEnd(client, &ended, 5000);
        closesocket(client);
        EXPECT_TRUE(ended) << "the relay kept the connection";
        // Only a SOCKS 5 greeting's answer, never a reply to a request.
        EXPECT_TRUE(got.empty() || got == std::string("\x05\x00", 2)) << HexOf(got);
    }
    for (TestServer* server : {&current, &candidate}) {
        SOCKET reached = server->Accept(500);
        EXPECT_EQ(reached, INVALID_SOCKET) << "a server saw a connection";
        if (reached != INVALID_SOCKET) closesocket(reached);
    }
    RelayCounters after;
    ASSERT_TRUE(ManagerSide::ReadCounters(portText, &after));
    EXPECT_EQ(after.failedAttempts, before.failedAttempts);
    EXPECT_EQ(after.failovers, before.failovers);
    EXPECT_EQ(News().moved, 0);
}

TEST_F(ProxyModeTest, APlainRequestWhoseClientEndedIsNeverSentAgainWhenItsServerClosesSilently) {
    // The Http server takes the request and the client's end, then closes
    // without a word: the candidate never gets the request.
    EndWaitingServer silent(ServerProtocolHttp, "");
    TestServer candidate;
    UsePort(PortSettingOf(true, {{silent.Address(), ServerProtocolHttp, "", ""},
                                 {candidate.Address(), ServerProtocolHttp, "", ""}}),
            true);
    RelayCounters before;
    ASSERT_TRUE(ManagerSide::ReadCounters(portText, &before));
    SOCKET client = ConnectTo(port);
    ASSERT_NE(client, INVALID_SOCKET);
    ASSERT_TRUE(SendAll(client, "GET http://target.example/page HTTP/1.0\r\nHost: target.example\r\n\r\n"));
    Sleep(500);  // the server has the request
    shutdown(client, SD_SEND);
    bool ended = false;
    ReceiveUntilEnd(client, &ended, 10000);
    closesocket(client);
    silent.Wait();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(silent.sawEnd) << "the client's end did not reach the server";
    SOCKET reached = candidate.Accept(1000);
    EXPECT_EQ(reached, INVALID_SOCKET) << "the request was sent again";
    if (reached != INVALID_SOCKET) closesocket(reached);
    RelayCounters after;
    ASSERT_TRUE(ManagerSide::ReadCounters(portText, &after));
    EXPECT_EQ(after.failedAttempts, before.failedAttempts) << "the server's close was counted as its failure";
    EXPECT_EQ(News().moved, 0);
}
