// Many clients at once through the real relay to an echo server, each
// running one connection after the other: every byte comes back whole and
// nothing is reset (a shorter run of the soak in bench/relay_load.cpp).
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "relay_harness.h"

static const int Clients = 48;
static const DWORD LoadMilliseconds = 8000;
static const size_t LargestRequest = 256 * 1024;

// Echoes every connection until its end, then closes it; one thread per
// connection it can serve at once.
class EchoServer {
public:
    explicit EchoServer(int threads) {
        for (int i = 0; i < threads; ++i) workers.emplace_back(new Worker([this] { Serve(); }));
    }
    // Several workers may wake for one connection; those that lose it wait
    // in accept, and one connection each lets them see the end.
    ~EchoServer() {
        stopping = true;
        for (size_t i = 0; i < workers.size(); ++i) closesocket(ConnectTo(listener.Port()));
        workers.clear();
    }
    std::string Address() const { return listener.Address(); }

private:
    void Serve() {
        std::vector<char> buffer(1 << 16);
        while (!stopping) {
            SOCKET s = listener.Accept(200);
            if (s == INVALID_SOCKET) continue;
            for (;;) {
                int got = recv(s, buffer.data(), (int)buffer.size(), 0);
                if (got <= 0 || !SendAll(s, std::string(buffer.data(), (size_t)got))) break;
            }
            closesocket(s);
        }
    }
    TestServer listener;
    volatile bool stopping = false;
    std::vector<std::unique_ptr<Worker>> workers;
};

enum Ending { Whole, NotConnected, ResetWhileSending, NothingBack, BrokenEcho, Endings };
static const char* const EndingTitles[Endings] = {"whole", "not connected", "reset while sending",
                                                  "closed or reset before a byte came back",
                                                  "echo short, wrong or broken"};

// Sends the bytes while reading the echo, half-closes after the last one,
// and reads the echo to its end.
static Ending EchoThrough(int port, const std::string& bytes) {
    SOCKET s = ConnectTo(port);
    if (s == INVALID_SOCKET) return NotConnected;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    size_t sent = 0;
    std::string back;
    std::vector<char> buffer(1 << 16);
    bool halfClosed = false;
    DWORD lastMove = GetTickCount();
    Ending ending = BrokenEcho;
    while (GetTickCount() - lastMove < 20000) {
        fd_set readable, writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_SET(s, &readable);
        if (!halfClosed) FD_SET(s, &writable);
        timeval wait = {1, 0};
        if (select(0, &readable, &writable, nullptr, &wait) == SOCKET_ERROR) break;
        if (FD_ISSET(s, &writable) && sent < bytes.size()) {
            int put = send(s, bytes.data() + sent, (int)std::min<size_t>(bytes.size() - sent, 1 << 16), 0);
            if (put == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
                ending = back.empty() ? ResetWhileSending : BrokenEcho;
                break;
            }
            if (put > 0) {
                sent += (size_t)put;
                lastMove = GetTickCount();
            }
        }
        if (!halfClosed && sent == bytes.size()) {
            shutdown(s, SD_SEND);
            halfClosed = true;
        }
        if (FD_ISSET(s, &readable)) {
            int got = recv(s, buffer.data(), (int)buffer.size(), 0);
            if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
            if (got <= 0) {
                ending = back == bytes && got == 0 ? Whole : back.empty() ? NothingBack : BrokenEcho;
                break;
            }
            back.append(buffer.data(), (size_t)got);
            lastMove = GetTickCount();
        }
    }
    closesocket(s);
    return ending;
}

TEST_F(RelayProcessTest, ManyClientsAtOnceGetEveryByteBackAndNothingIsReset) {
    EchoServer echo(Clients);
    StartRelay(echo.Address());
    std::vector<std::vector<int>> endings(Clients, std::vector<int>(Endings, 0));
    DWORD start = GetTickCount();
    {
        std::vector<std::unique_ptr<Worker>> clients;
        for (int c = 0; c < Clients; ++c) {
            std::vector<int>* mine = &endings[c];
            int relayPort = port;
            clients.emplace_back(new Worker([mine, relayPort, start, c] {
                std::mt19937 random(1000 + c);
                while (GetTickCount() - start < LoadMilliseconds) {
                    size_t size = 1 + random() % LargestRequest;
                    ++(*mine)[EchoThrough(relayPort, RandomBytes(size, random()))];
                }
            }));
        }
    }
    int all = 0;
    std::vector<int> totals(Endings, 0);
    for (const std::vector<int>& client : endings) {
        for (int e = 0; e < Endings; ++e) {
            totals[e] += client[e];
            all += client[e];
        }
    }
    EXPECT_GE(totals[Whole], Clients) << "too few connections to tell";
    for (int e = Whole + 1; e < Endings; ++e) EXPECT_EQ(totals[e], 0) << EndingTitles[e] << ", of " << all;
}
