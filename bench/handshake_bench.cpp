// The processor time of a proxy-mode port's handshakes: each exchange run
// whole from its first byte to its end, the client's bytes fed at once and a
// byte at a time, the way a slow client sends them. Prints one table, each
// figure beside the time proxy mode may add to a request.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "relay/client_handshake.h"
#include "relay/client_replies.h"
#include "relay/plain_request.h"
#include "relay/upstream_handshake.h"

// The time proxy mode may add to a request, median (microseconds).
static const double AddedLimitMicroseconds = 1000.0;
// With an odd count of 301 samples, the median index 301 / 2 = 150 is the exact middle. The p99
// index is 301 * 99 / 100 = 297, the 298th of the sorted values.
static const int Samples = 301;
static const int RunsPerSample = 200;

// Builds a byte string from integer values for the binary SOCKS messages, one char per value. Each
// value is cast to char, so only its low byte is kept.
static std::string B(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text += (char)b;
    return text;
}

// The pieces the bytes are fed in.
static std::vector<std::string> Pieces(const std::string& bytes, bool bytewise) {
    // Fed at once, the whole message is one piece. Fed bytewise, a message of n bytes becomes n
    // one-byte pieces, so the handshake is fed n times.
    if (!bytewise) return {bytes};
    std::vector<std::string> pieces;
    for (char c : bytes) pieces.push_back(std::string(1, c));
    return pieces;
}

// Runs one client exchange with the port's login bob/pw. A handshake that has not reached
// HandshakeDone after the last piece aborts the whole bench, so a broken exchange is never timed
// as a fast one. The upstream head or tunnel reply is appended to sent, so forming it counts in
// the time.
static void Client(ClientAdmission admission, const std::vector<std::string>& pieces, bool formHead) {
    ClientHandshake handshake = StartClientHandshake(admission, LoginTexts{"bob", "pw"});
    std::string sent;
    for (const std::string& piece : pieces) FeedClient(&handshake, piece.data(), piece.size(), &sent);
    if (handshake.state != HandshakeDone) std::abort();
    sent += formHead ? UpstreamRequestHead(handshake.request, UpstreamHttp, LoginTexts{"user", "pass"})
                     : TunnelReadyReply(handshake.request);
}

// The start call writes the first request into sent before any reply is fed. The pieces are then
// the upstream server's replies. The outcome must be UpstreamDone, or the bench aborts.
static void Upstream(UpstreamType type, const std::vector<std::string>& pieces) {
    std::string sent;
    UpstreamHandshake handshake =
        StartUpstreamHandshake(type, LoginTexts{"user", "pass"}, "example.com", 443, TunnelRequest, &sent);
    for (const std::string& piece : pieces) FeedUpstream(&handshake, piece.data(), piece.size(), &sent);
    if (handshake.outcome != UpstreamDone) std::abort();
}

struct Timing {
    double median;
    double p99;
};

// Each sample times RunsPerSample calls together and divides by the count, giving microseconds per
// run. Clock reads are therefore spread over 200 runs. The per-run figures are sorted to pick the
// median and p99.
static Timing Time(const std::function<void()>& run) {
    std::vector<double> perRun;
    for (int sample = 0; sample < Samples; ++sample) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < RunsPerSample; ++i) run();
        auto spent = std::chrono::steady_clock::now() - start;
        perRun.push_back(std::chrono::duration<double, std::micro>(spent).count() / RunsPerSample);
    }
    std::sort(perRun.begin(), perRun.end());
    return {perRun[perRun.size() / 2], perRun[perRun.size() * 99 / 100]};
}

int main() {
    // Headers of a typical browser request with a 600-byte cookie, so the plain GET is parsed at a
    // realistic size rather than as a minimal request.
    const std::string browserHeaders =
        "Host: example.com\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36\r\n"
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8\r\n"
        "Accept-Language: en-GB,en;q=0.9\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "Cookie: " + std::string(600, 'c') + "\r\n"
        "Proxy-Connection: keep-alive\r\n"
        "Upgrade-Insecure-Requests: 1\r\n\r\n";
    const std::string connect = "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n"
                                "User-Agent: Mozilla/5.0\r\n";
    const std::string connectWhole = connect + "\r\n";
    // Same CONNECT with a Proxy-Authorization header; its row uses AdmitWithLogin, so the
    // credential check runs too.
    const std::string connectLogin = connect + "Proxy-Authorization: Basic Ym9iOnB3\r\n\r\n";
    const std::string plain = "GET http://example.com/index.html?q=1 HTTP/1.1\r\n" + browserHeaders;
    const std::string socks5 = B({5, 2, 0, 2}) + B({1, 3}) + "bob" + B({2}) + "pw" + B({5, 1, 0, 3, 11}) +
                               "example.com" + B({1, 187});
    const std::string socks4a = B({4, 1, 1, 187, 0, 0, 0, 1}) + "user" + B({0}) + "example.com" + B({0});
    const std::string tinyproxy = "HTTP/1.0 200 Connection established\r\nProxy-agent: tinyproxy/1.11.1\r\n\r\n";
    const std::string microsocks = B({5, 2}) + B({1, 0}) + B({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});

    struct Row {
        const char* exchange;
        size_t bytes;
        std::function<void(bool)> run;
    };
    // The lambdas capture the messages by reference and call Pieces inside each run. Splitting the
    // bytes is therefore part of every timed run, not done once beforehand.
    const Row rows[] = {
        {"client: HTTP CONNECT", connectWhole.size(),
         [&](bool b) { Client(AdmitFreely, Pieces(connectWhole, b), false); }},
        {"client: HTTP CONNECT with the port's login", connectLogin.size(),
         [&](bool b) { Client(AdmitWithLogin, Pieces(connectLogin, b), false); }},
        {"client: browser GET, upstream head formed", plain.size(), [&](bool b) { Client(AdmitFreely, Pieces(plain, b), true); }},
        {"client: SOCKS 5 with the port's login", socks5.size(), [&](bool b) { Client(AdmitWithLogin, Pieces(socks5, b), false); }},
        {"client: SOCKS 4a", socks4a.size(), [&](bool b) { Client(AdmitFreely, Pieces(socks4a, b), false); }},
        {"upstream: Http CONNECT with a login (tinyproxy's reply)", tinyproxy.size(),
         [&](bool b) { Upstream(UpstreamHttp, Pieces(tinyproxy, b)); }},
        {"upstream: Socks with a login (microsocks' replies)", microsocks.size(),
         [&](bool b) { Upstream(UpstreamSocks, Pieces(microsocks, b)); }},
    };
    std::printf("| exchange | bytes in | fed | median (us) | p99 (us) | limit, median (us) |\n");
    std::printf("|---|---:|---|---:|---:|---:|\n");
    for (const Row& row : rows) {
        for (bool bytewise : {false, true}) {
            // Each row is timed twice, at once and then a byte at a time, giving two table lines
            // per exchange.
            Timing timing = Time([&] { row.run(bytewise); });
            std::printf("| %s | %zu | %s | %.2f | %.2f | %.0f |\n", row.exchange, row.bytes,
                        bytewise ? "a byte at a time" : "at once", timing.median, timing.p99, AddedLimitMicroseconds);
        }
    }
    return 0;
}
