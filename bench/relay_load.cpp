// relay_load: measures TessaronRelay.exe side by side with a plain Win32
// forwarder under the same wine, socat, and a direct connection (the
// machine's own limit). The upstream servers run in threads of this process
// on 127.0.0.1; every candidate carries the same traffic to them. Prints one
// markdown table.
//
//   relay_load [--bin DIR] [--quick | --scale F] [--candidates LIST]
//              [--wine PATH] [--verbose]
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------- constants

static const int FirstPort = 47500;
static const int LastPort = 47600;
static const uint64_t MiB = 1ull << 20;
static const uint64_t GiB = 1ull << 30;
static const double MegaByte = 1e6;  // MB/s counts 10^6 bytes

static const uint64_t SingleStreamBytes = GiB;
// Each single-stream transfer runs this often; the table shows the median.
static const int SingleRepeats = 3;
static const int StreamCount = 64;
static const uint64_t StreamBytes = 32 * MiB;
static const double ConnectSeconds = 3.0;
static const int ConnectLimit = 50000;
static const int ConnectFailureLimit = 100;
static const int RequestSize = 100;
static const int ReplySize = 100;
static const int WarmupRounds = 1000;
static const int PingRounds = 20000;
static const double IdleSeconds = 5.0;
// The soak: clients that each run one echoed connection after the other.
static const double SoakSeconds = 40.0;
static const int SoakClients = 48;
static const uint64_t SoakLargest = 1 << 20;  // each connection sends 1 byte to 1 MiB
static const double SlowSoakSeconds = 5.0;    // --verbose lists soak connections that took longer
// Head-of-line: clients left waiting on a server that drops connection
// attempts, then clients at once after a switch to a working server.
static const int StaleClients = 4;
static const int BurstClients = 20;
static const double HeadOfLineDeadlineSeconds = 20.0;
// Fail-over: tries for each way the current server fails.
static const int ManyConnections = 1024;        // held open at once through one port
static const int ManyMessageSize = 100;         // each echoed whole once all are connected
static const double ManyDeadlineSeconds = 30.0;
static const double ManySwitchSeconds = 10.0;  // for the port to take the echo server as its server
static const double ManyProbeSeconds = 1.0;    // for one client to reach it

static const int FailoverTries = 20;
static const int MinimumFailoverTries = 3;
static const double FailoverDeadlineSeconds = 30.0;
static const double HostAnswerSeconds = 10.0;
static const double QuickScale = 1.0 / 64;
// A 1-minute load average above this before the run means other work.
static const double BusyLoad = 0.5;

// Lower bounds that keep a scaled-down run meaningful.
static const uint64_t MinimumSingleBytes = 4 * MiB;
static const uint64_t MinimumStreamBytes = 256 * 1024;
static const double MinimumConnectSeconds = 0.5;
static const int MinimumRounds = 200;
static const double MinimumIdleSeconds = 1.0;
static const double MinimumSoakSeconds = 5.0;

static const size_t IoBufferSize = 256 * 1024;
// The longest HTTP head a tunnel's CONNECT or its reply may have.
static const size_t MostHeadBytes = 16 * 1024;
static const int ServerWorkers = StreamCount + 32;
static const int ServerBacklog = 256;
// Long enough for a stream that a relay leaves waiting while it serves others.
static const int SocketTimeoutSeconds = 60;
static const double TransferDeadlineSeconds = 180.0;
static const double PingDeadlineSeconds = 60.0;
static const double StreamConnectSeconds = 60.0;
static const double StartWaitSeconds = 60.0;
static const double StopWaitSeconds = 10.0;
static const double ProcessFindSeconds = 5.0;
static const double SettleSeconds = 0.5;
// The servers' accepting threads look at their stop flag this often and end
// after ServerLifetimeSeconds at the latest.
static const int AcceptWaitSeconds = 2;
static const double ServerLifetimeSeconds = 1800.0;
static const int PollMilliseconds = 20;
// A served connection that never ends gives up after this many reads.
static const int DrainReadLimit = 1 << 20;

// What a client asks of the upstream server: the first 16 bytes of each
// connection.
enum ServerMode : uint32_t { SinkMode = 1, SourceMode = 2, EchoMode = 3, ReplyMode = 4, SourceOnGoMode = 5 };

struct ServerRequest {
    uint32_t mode;
    uint32_t unused;
    uint64_t size;  // bytes to discard (sink, reply) or to send (source)
};
static_assert(sizeof(ServerRequest) == 16, "request header is 16 bytes");

// ---------------------------------------------------------------- time

typedef std::chrono::steady_clock Clock;

static double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

static Clock::time_point After(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

static bool Passed(Clock::time_point deadline) { return Clock::now() >= deadline; }

static void SleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// ---------------------------------------------------------------- sockets

static sockaddr_in Loopback(int port) {
    sockaddr_in where;
    std::memset(&where, 0, sizeof where);
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = htons((uint16_t)port);
    return where;
}

static std::string LoopbackAddress(int port) { return "127.0.0.1:" + std::to_string(port); }

// Blocking calls give up after SocketTimeoutSeconds; connect too.
static void LimitWaits(int fd) {
    timeval limit = {SocketTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

static void SetNoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

static int ConnectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    LimitWaits(fd);
    sockaddr_in to = Loopback(port);
    if (connect(fd, (sockaddr*)&to, sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static bool WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes += sent;
        length -= (size_t)sent;
    }
    return true;
}

static bool ReadExact(int fd, char* bytes, size_t length) {
    while (length > 0) {
        ssize_t got = recv(fd, bytes, length, 0);
        if (got <= 0) return false;
        bytes += got;
        length -= (size_t)got;
    }
    return true;
}

// Sends total bytes from buffer (cycled); false when it stops early.
static bool SendVolume(int fd, const std::vector<char>& buffer, uint64_t total, Clock::time_point deadline) {
    uint64_t done = 0;
    while (done < total && !Passed(deadline)) {
        size_t chunk = (size_t)std::min<uint64_t>(buffer.size(), total - done);
        if (!WriteAll(fd, buffer.data(), chunk)) return false;
        done += chunk;
    }
    return done == total;
}

// Reads until total bytes have come; returns how many came.
static uint64_t ReceiveVolume(int fd, std::vector<char>& buffer, uint64_t total, Clock::time_point deadline) {
    uint64_t done = 0;
    while (done < total && !Passed(deadline)) {
        size_t want = (size_t)std::min<uint64_t>(buffer.size(), total - done);
        ssize_t got = recv(fd, buffer.data(), want, 0);
        if (got <= 0) break;
        done += (uint64_t)got;
    }
    return done;
}

// Reads and drops everything until the peer ends (or the reads run out).
static void DrainUntilEnd(int fd, std::vector<char>& buffer) {
    for (int i = 0; i < DrainReadLimit; ++i) {
        if (recv(fd, buffer.data(), buffer.size(), 0) <= 0) return;
    }
}

static bool SendRequest(int fd, ServerMode mode, uint64_t size) {
    ServerRequest request = {mode, 0, size};
    return WriteAll(fd, (const char*)&request, sizeof request);
}

// A request of RequestSize bytes, its header asking for a reply of ReplySize.
static std::vector<char> ReplyRequest() {
    std::vector<char> request(RequestSize, 'q');
    ServerRequest header = {ReplyMode, 0, RequestSize - sizeof(ServerRequest)};
    std::memcpy(request.data(), &header, sizeof header);
    return request;
}

static std::vector<char> PatternBuffer(size_t size) {
    std::vector<char> buffer(size);
    for (size_t i = 0; i < size; ++i) buffer[i] = (char)(i * 31 + 7);
    return buffer;
}

// ---------------------------------------------------------------- tunnels

// An HTTP head of at most MostHeadBytes, up to and with its empty line. Read
// with a peek first, so that no byte after the head is taken: the exchange
// that follows reads those itself.
static bool ReadHead(int fd, std::string* head) {
    head->clear();
    char peeked[1024];
    while (head->size() < MostHeadBytes) {
        ssize_t got = recv(fd, peeked, sizeof peeked, MSG_PEEK);
        if (got <= 0) return false;
        size_t from = head->size() >= 3 ? head->size() - 3 : 0;
        size_t before = head->size();
        head->append(peeked, (size_t)got);
        size_t end = head->find("\r\n\r\n", from);
        size_t take = end == std::string::npos ? (size_t)got : end + 4 - before;
        head->resize(before + take);
        if (!ReadExact(fd, peeked, take)) return false;
        if (end != std::string::npos) return true;
    }
    return false;
}

// The CONNECT a client sends to open its tunnel, as curl sends it: its
// Proxy-Connection header is the client's alone, so a server that sees it
// got the client's own bytes, not a proxy-mode relay's request.
static std::string ClientConnectHead(const std::string& target) {
    return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
}

// "HTTP/1.x 200 ...".
static bool IsSuccessStatus(const std::string& head) {
    return head.compare(0, 7, "HTTP/1.") == 0 && head.compare(8, 5, " 200 ") == 0;
}

// Where a client connects and whether it first opens a tunnel there, with
// an HTTP CONNECT to tunnelTarget, before its usual exchange.
struct Endpoint {
    int port = 0;
    std::string tunnelTarget;  // empty: no tunnel
};

// A connection ready for the usual exchange: connected and, for a tunnel,
// answered 200; -1 when either failed.
static int OpenStream(const Endpoint& to) {
    int fd = ConnectTo(to.port);
    if (fd < 0 || to.tunnelTarget.empty()) return fd;
    std::string request = ClientConnectHead(to.tunnelTarget), reply;
    if (WriteAll(fd, request.data(), request.size()) && ReadHead(fd, &reply) && IsSuccessStatus(reply)) return fd;
    close(fd);
    return -1;
}

// ---------------------------------------------------------------- /proc

static std::string ReadFileText(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);
    return text;
}

// Fields of /proc/PID/stat after the command name, from field 3 (state) on.
static std::vector<std::string> StatFields(pid_t pid) {
    std::vector<std::string> fields;
    std::string text = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return fields;
    size_t at = nameEnd + 2;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

static const int StateField = 3;
static const int UserTimeField = 14;  // then stime, cutime, cstime
static const int StartTimeField = 22;

static std::string StatField(const std::vector<std::string>& fields, int number) {
    size_t index = (size_t)(number - StateField);
    return index < fields.size() ? fields[index] : std::string();
}

// utime + stime + cutime + cstime in clock ticks (children count once
// reaped, which is how socat's per-connection processes show up); -1 when
// the process is gone.
static long long CpuTicks(pid_t pid) {
    std::vector<std::string> fields = StatFields(pid);
    if (fields.empty()) return -1;
    long long ticks = 0;
    for (int f = UserTimeField; f < UserTimeField + 4; ++f) ticks += std::atoll(StatField(fields, f).c_str());
    return ticks;
}

static long long StartTicks(pid_t pid) {
    std::vector<std::string> fields = StatFields(pid);
    return fields.empty() ? -1 : std::atoll(StatField(fields, StartTimeField).c_str());
}

static bool ProcessAlive(pid_t pid) {
    std::vector<std::string> fields = StatFields(pid);
    if (fields.empty()) return false;
    std::string state = StatField(fields, StateField);
    return state != "Z" && state != "X";
}

// A "Vm...:" value of /proc/PID/status in KiB; -1 when missing.
static long StatusKib(pid_t pid, const char* key) {
    std::string text = ReadFileText("/proc/" + std::to_string(pid) + "/status");
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::atol(text.c_str() + at + std::strlen(key));
}

// The program of the command line (its first word): an argument that names
// the program, as the relay-before candidate's does, is not the program.
static std::string ProgramOf(pid_t pid) {
    std::string text = ReadFileText("/proc/" + std::to_string(pid) + "/cmdline");
    return text.substr(0, text.find('\0'));
}

static std::vector<pid_t> AllProcesses() {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = (pid_t)std::atoi(entry->d_name);
        if (pid > 0) pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

// Whether the process's environment names the wine prefix: wine programs of
// other prefixes (other builds' tests) may run at the same time.
static bool InPrefix(pid_t pid, const std::string& prefix) {
    std::string environment = ReadFileText("/proc/" + std::to_string(pid) + "/environ");
    std::string wanted = "WINEPREFIX=" + prefix;
    size_t at = environment.find(wanted);
    return at != std::string::npos && (at == 0 || environment[at - 1] == '\0') &&
           (at + wanted.size() == environment.size() || environment[at + wanted.size()] == '\0');
}

// A live process of the prefix whose program's name holds the name, started
// no earlier than sinceTicks; -1 when there is none.
static pid_t FindProcess(const char* name, long long sinceTicks, const std::string& prefix) {
    for (pid_t pid : AllProcesses()) {
        if (ProgramOf(pid).find(name) == std::string::npos) continue;
        if (StartTicks(pid) >= sinceTicks && ProcessAlive(pid) && InPrefix(pid, prefix)) return pid;
    }
    return -1;
}

static pid_t WaitForProcess(const char* name, long long sinceTicks, const std::string& prefix) {
    Clock::time_point deadline = After(ProcessFindSeconds);
    while (!Passed(deadline)) {
        pid_t pid = FindProcess(name, sinceTicks, prefix);
        if (pid > 0) return pid;
        SleepSeconds(PollMilliseconds / 1000.0);
    }
    return -1;
}

// The wineserver of our prefix, or the only wineserver there is.
static pid_t FindWineserver(const std::string& prefix) {
    std::vector<pid_t> servers;
    for (pid_t pid : AllProcesses()) {
        std::string name = ReadFileText("/proc/" + std::to_string(pid) + "/comm");
        if (name.compare(0, 10, "wineserver") == 0) servers.push_back(pid);
    }
    for (pid_t pid : servers) {
        if (InPrefix(pid, prefix)) return pid;
    }
    return servers.size() == 1 ? servers[0] : -1;
}

static const int PortCount = 65536;
static const char* const ListenState = "0A";

// The local ports of the machine's TCP sockets (any state, or listening
// ones only), from /proc/net/tcp and tcp6, read in one pass.
static std::vector<bool> PortsInUse(bool listeningOnly) {
    std::vector<bool> used(PortCount, false);
    const char* tables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
    for (const char* table : tables) {
        std::string text = ReadFileText(table);
        size_t line = text.find('\n');  // after the heading
        while (line != std::string::npos && line + 1 < text.size()) {
            size_t next = text.find('\n', line + 1);
            // One row at a time: sscanf on the whole rest would measure all of it.
            std::string row = text.substr(line + 1, next == std::string::npos ? std::string::npos : next - line - 1);
            line = next;
            char local[64], state[8];
            if (std::sscanf(row.c_str(), "%*d: %63s %*s %7s", local, state) != 2) continue;
            const char* colon = std::strrchr(local, ':');
            if (colon != nullptr && (!listeningOnly || std::strcmp(state, ListenState) == 0))
                used[(size_t)std::strtol(colon + 1, nullptr, 16) % PortCount] = true;
        }
    }
    return used;
}

static bool PortInUse(int port, bool listeningOnly) { return PortsInUse(listeningOnly)[(size_t)port]; }

// A TcpExt counter of /proc/net/netstat (a heading line of names, then a
// line of values); -1 when missing.
static long long TcpExtCounter(const char* name) {
    std::string text = ReadFileText("/proc/net/netstat");
    size_t names = text.find("TcpExt:");
    size_t values = names == std::string::npos ? names : text.find("TcpExt:", names + 1);
    if (values == std::string::npos) return -1;
    std::string heading = text.substr(names, text.find('\n', names) - names);
    std::string numbers = text.substr(values, text.find('\n', values) - values);
    size_t h = 0, n = 0;
    while (h != std::string::npos && n != std::string::npos) {
        size_t hEnd = heading.find(' ', h), nEnd = numbers.find(' ', n);
        if (heading.compare(h, hEnd == std::string::npos ? std::string::npos : hEnd - h, name) == 0)
            return std::atoll(numbers.c_str() + n);
        h = hEnd == std::string::npos ? hEnd : hEnd + 1;
        n = nEnd == std::string::npos ? nEnd : nEnd + 1;
    }
    return -1;
}

// ---------------------------------------------------------------- server

// The upstream servers: a pool of threads that each accept one connection
// and serve it by the mode its first 16 bytes ask for. A tunnelling server
// first answers the tunnel its connection opens, as an upstream proxy would:
// an HTTP CONNECT (200) or, when the first byte is 5, a SOCKS 5 greeting
// without a login and a CONNECT (00); then it serves the exchange itself,
// on the same connection, with no further hop, so that the rows through it
// carry the same work as the rows through the plain server.
struct LoadServer {
    int listener = -1;
    int port = 0;
    bool tunnels = false;
    std::string tunnelTarget;  // the only target a tunnelling server accepts
    std::atomic<bool> stopping{false};
    std::vector<std::thread> workers;
    // Tunnels whose CONNECT came as the client sent it (a port that carries
    // bytes), and those in a request of another's (a port in proxy mode).
    std::atomic<long long> clientConnects{0};
    std::atomic<long long> otherConnects{0};
};

static void ServeSink(int fd, uint64_t size, std::vector<char>& buffer) {
    Clock::time_point deadline = After(TransferDeadlineSeconds);
    if (ReceiveVolume(fd, buffer, size, deadline) != size) return;
    char done = 1;
    WriteAll(fd, &done, 1);
    DrainUntilEnd(fd, buffer);
}

static void ServeSource(int fd, uint64_t size, const std::vector<char>& pattern, std::vector<char>& buffer) {
    if (!SendVolume(fd, pattern, size, After(TransferDeadlineSeconds))) return;
    shutdown(fd, SHUT_WR);
    DrainUntilEnd(fd, buffer);
}

// Confirms the connection with one byte, then sends once the client's byte
// comes.
static void ServeSourceOnGo(int fd, uint64_t size, const std::vector<char>& pattern, std::vector<char>& buffer) {
    char byte = 'c';
    if (!WriteAll(fd, &byte, 1) || !ReadExact(fd, &byte, 1)) return;
    ServeSource(fd, size, pattern, buffer);
}

static void ServeEcho(int fd, std::vector<char>& buffer) {
    SetNoDelay(fd);
    Clock::time_point deadline = After(TransferDeadlineSeconds);
    while (!Passed(deadline)) {
        ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0 || !WriteAll(fd, buffer.data(), (size_t)got)) return;
    }
}

static void ServeReply(int fd, uint64_t size, const std::vector<char>& pattern, std::vector<char>& buffer) {
    if (size > buffer.size() || !ReadExact(fd, buffer.data(), (size_t)size)) return;
    WriteAll(fd, pattern.data(), ReplySize);
}

// HTTP: "CONNECT target HTTP/1.x" and its header fields.
static bool AnswerHttpTunnel(int fd, LoadServer* server) {
    std::string head;
    if (!ReadHead(fd, &head)) return false;
    std::string expected = "CONNECT " + server->tunnelTarget + " HTTP/1.";
    if (head.compare(0, expected.size(), expected) != 0) {
        static const char refusal[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        WriteAll(fd, refusal, sizeof refusal - 1);
        return false;
    }
    ++(head.find("\r\nProxy-Connection:") != std::string::npos ? server->clientConnects : server->otherConnects);
    static const char answer[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    return WriteAll(fd, answer, sizeof answer - 1);
}

// SOCKS 5 (RFC 1928): a greeting that offers "no login", then a CONNECT to
// the target as an IPv4 address or a name.
static bool AnswerSocksTunnel(int fd, LoadServer* server) {
    unsigned char greeting[2 + 255];
    if (!ReadExact(fd, (char*)greeting, 2) || !ReadExact(fd, (char*)greeting + 2, greeting[1])) return false;
    bool offersNone = std::memchr(greeting + 2, 0, greeting[1]) != nullptr;
    unsigned char choice[2] = {5, (unsigned char)(offersNone ? 0 : 0xFF)};
    if (!WriteAll(fd, (const char*)choice, 2) || !offersNone) return false;
    unsigned char request[4 + 1 + 255 + 2];
    if (!ReadExact(fd, (char*)request, 4) || request[0] != 5 || request[1] != 1) return false;
    std::string host;
    if (request[3] == 1) {
        if (!ReadExact(fd, (char*)request + 4, 4)) return false;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, request + 4, text, sizeof text);
        host = text;
    } else if (request[3] == 3) {
        if (!ReadExact(fd, (char*)request + 4, 1) || !ReadExact(fd, (char*)request + 5, request[4])) return false;
        host.assign((const char*)request + 5, request[4]);
    } else {
        return false;
    }
    unsigned char portBytes[2];
    if (!ReadExact(fd, (char*)portBytes, 2)) return false;
    bool known = host + ":" + std::to_string(portBytes[0] * 256 + portBytes[1]) == server->tunnelTarget;
    unsigned char reply[10] = {5, (unsigned char)(known ? 0 : 2), 0, 1, 0, 0, 0, 0, 0, 0};
    if (!WriteAll(fd, (const char*)reply, sizeof reply) || !known) return false;
    ++server->otherConnects;
    return true;
}

static bool AnswerTunnel(int fd, LoadServer* server) {
    char first = 0;
    if (recv(fd, &first, 1, MSG_PEEK) != 1) return false;
    return first == 5 ? AnswerSocksTunnel(fd, server) : AnswerHttpTunnel(fd, server);
}

static void ServeConnection(int fd, LoadServer* server, const std::vector<char>& pattern, std::vector<char>& buffer) {
    LimitWaits(fd);
    if (server->tunnels && !AnswerTunnel(fd, server)) return;
    ServerRequest request;
    if (!ReadExact(fd, (char*)&request, sizeof request)) return;
    switch (request.mode) {
    case SinkMode: ServeSink(fd, request.size, buffer); break;
    case SourceMode: ServeSource(fd, request.size, pattern, buffer); break;
    case EchoMode: ServeEcho(fd, buffer); break;
    case ReplyMode: ServeReply(fd, request.size, pattern, buffer); break;
    case SourceOnGoMode: ServeSourceOnGo(fd, request.size, pattern, buffer); break;
    default: break;
    }
}

static void ServerWorker(LoadServer* server, const std::vector<char>* pattern) {
    std::vector<char> buffer(IoBufferSize);
    Clock::time_point end = After(ServerLifetimeSeconds);
    while (!server->stopping.load() && !Passed(end)) {
        int fd = accept4(server->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) SleepSeconds(PollMilliseconds / 1000.0);
            continue;
        }
        ServeConnection(fd, server, *pattern, buffer);
        close(fd);
    }
}

static bool ListenOnFreePort(LoadServer* server) {
    std::vector<bool> used = PortsInUse(false);
    for (int port = FirstPort; port <= LastPort; ++port) {
        if (used[(size_t)port]) continue;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        timeval acceptWait = {AcceptWaitSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &acceptWait, sizeof acceptWait);
        sockaddr_in local = Loopback(port);
        if (bind(fd, (sockaddr*)&local, sizeof local) == 0 && listen(fd, ServerBacklog) == 0) {
            server->listener = fd;
            server->port = port;
            return true;
        }
        close(fd);
    }
    return false;
}

// tunnelTarget: empty for the plain server; else the only target the
// tunnelling server accepts.
static bool StartServer(LoadServer* server, const std::vector<char>* pattern, const std::string& tunnelTarget) {
    server->tunnels = !tunnelTarget.empty();
    server->tunnelTarget = tunnelTarget;
    if (!ListenOnFreePort(server)) return false;
    for (int i = 0; i < ServerWorkers; ++i) server->workers.emplace_back(ServerWorker, server, pattern);
    return true;
}

// Wakes every accepting worker (shutdown makes accept fail) and joins them.
static void StopServer(LoadServer* server) {
    server->stopping.store(true);
    shutdown(server->listener, SHUT_RDWR);
    for (std::thread& worker : server->workers) worker.join();
    close(server->listener);
}

// ---------------------------------------------------------------- options

// The tunnel candidates' clients open an HTTP CONNECT tunnel on each
// connection before the usual exchange, and their upstream is the
// tunnelling server: through a port that carries bytes that server answers
// the client's CONNECT; a port in proxy mode answers it itself and opens
// its own tunnel at the server, in the server's protocol.
enum CandidateKind {
    DirectCandidate,
    RelayBeforeCandidate,
    RelayCandidate,
    RelayTunnelCandidate,
    RelayProxyCandidate,
    RelayProxySocksCandidate,
    ForwarderCandidate,
    ForwarderTunnelCandidate,
    SocatCandidate
};
static const int CandidateKinds = 9;
static const char* const CandidateNames[CandidateKinds] = {
    "direct", "relay-before", "relay", "relay-tunnel", "relay-proxy", "relay-proxy-socks", "forwarder",
    "forwarder-tunnel", "socat"};
static const char* const CandidateTitles[CandidateKinds] = {
    "direct (no relay)",
    "TessaronRelay.exe before (wine)",
    "TessaronRelay.exe (wine)",
    "TessaronRelay.exe, CONNECT answered by the server (wine)",
    "TessaronRelay.exe in proxy mode, Http server (wine)",
    "TessaronRelay.exe in proxy mode, Socks server (wine)",
    "plain_forwarder.exe (wine)",
    "plain_forwarder.exe, CONNECT answered by the server (wine)",
    "socat"};

// The relay as it is and as it was, carrying bytes to the plain server:
// the candidates of the head-of-line, fail-over and many parts (many also
// runs for relay-proxy).
static bool IsRelay(CandidateKind kind) { return kind == RelayCandidate || kind == RelayBeforeCandidate; }
static bool IsProxyMode(CandidateKind kind) {
    return kind == RelayProxyCandidate || kind == RelayProxySocksCandidate;
}
static bool StartsRelay(CandidateKind kind) {
    return IsRelay(kind) || kind == RelayTunnelCandidate || IsProxyMode(kind);
}
static bool Tunnels(CandidateKind kind) {
    return kind == RelayTunnelCandidate || IsProxyMode(kind) || kind == ForwarderTunnelCandidate;
}
static bool RunsUnderWine(CandidateKind kind) {
    return StartsRelay(kind) || kind == ForwarderCandidate || kind == ForwarderTunnelCandidate;
}

struct Sizes {
    uint64_t singleBytes;
    uint64_t streamBytes;
    double connectSeconds;
    int warmupRounds;
    int pingRounds;
    double idleSeconds;
};

// The measurements, each printing a table of its own.
enum PartKind { ThroughputPart, SoakPart, HeadOfLinePart, FailoverPart, ManyPart, HandshakePart };
static const int PartKinds = 6;
static const char* const PartNames[PartKinds] = {"table", "soak", "head-of-line", "failover", "many", "handshake"};

struct Options {
    std::string binFolder = "build/windows/bin";
    std::string relayBefore;  // TessaronRelay.exe as it was, for the relay-before candidate
    std::string wine;
    std::string prefix;
    std::string socat;
    double scale = 1.0;
    bool wanted[CandidateKinds] = {true, true, true, true, true, true, true, true, true};
    bool parts[PartKinds] = {true, true, true, true, true, true};
    bool socatAsked = false;
    bool relayBeforeAsked = false;
    bool verbose = false;
    double soakSeconds = -1;     // -1: SoakSeconds times the scale
    double connectSeconds = -1;  // -1: ConnectSeconds times the scale
    Sizes sizes;
};

static std::string FindOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= folders.size()) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(at, end - at) + "/" + program;
        if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return std::string();
}

static Sizes ScaledSizes(double scale) {
    Sizes sizes;
    sizes.singleBytes = std::max(MinimumSingleBytes, (uint64_t)(SingleStreamBytes * scale));
    sizes.streamBytes = std::max(MinimumStreamBytes, (uint64_t)(StreamBytes * scale));
    sizes.connectSeconds = std::max(MinimumConnectSeconds, ConnectSeconds * scale);
    sizes.warmupRounds = std::max(MinimumRounds, (int)(WarmupRounds * scale));
    sizes.pingRounds = std::max(MinimumRounds, (int)(PingRounds * scale));
    sizes.idleSeconds = std::max(MinimumIdleSeconds, IdleSeconds * scale);
    return sizes;
}

// Marks the names of a comma-separated list among names; false at an unknown one.
static bool ChooseNames(const std::string& list, const char* const names[], int count, bool chosen[], const char* what) {
    for (int k = 0; k < count; ++k) chosen[k] = false;
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(at, end - at);
        bool known = false;
        for (int k = 0; k < count; ++k) {
            if (name == names[k]) chosen[k] = known = true;
        }
        if (!known) {
            std::string all;
            for (int k = 0; k < count; ++k) all += std::string(k ? ", " : "") + names[k];
            std::fprintf(stderr, "unknown %s '%s' (%s)\n", what, name.c_str(), all.c_str());
            return false;
        }
        at = end + 1;
    }
    return true;
}

static bool ChooseCandidates(Options* options, const std::string& list) {
    if (!ChooseNames(list, CandidateNames, CandidateKinds, options->wanted, "candidate")) return false;
    options->socatAsked = options->wanted[SocatCandidate];
    options->relayBeforeAsked = options->wanted[RelayBeforeCandidate];
    return true;
}

static void PrintUsage() {
    std::fprintf(stderr,
                 "usage: relay_load [--bin DIR] [--relay-before EXE] [--quick | --scale F] [--candidates LIST]\n"
                 "                  [--parts LIST] [--soak SECONDS] [--connect-seconds SECONDS] [--wine PATH] [--verbose]\n"
                 "  --bin DIR          folder with TessaronRelay.exe, bench_manager_host.exe, plain_forwarder.exe\n"
                 "  --relay-before EXE an earlier TessaronRelay.exe, measured as the relay-before candidate\n"
                 "  --quick            small sizes for a fast smoke run (scale 1/64)\n"
                 "  --scale F          sizes, rounds and durations times F (1 = the full run)\n"
                 "  --candidates LIST  comma-separated subset of direct,relay-before,relay,relay-tunnel,relay-proxy,\n"
                 "                     relay-proxy-socks,forwarder,forwarder-tunnel,socat\n"
                 "  --parts LIST       comma-separated subset of table,soak,head-of-line,failover,many,handshake\n"
                 "  --soak SECONDS     how long the soak runs for each candidate (default 40 times the scale)\n"
                 "  --connect-seconds SECONDS  how long connections/s is measured (default 3 times the scale)\n"
                 "  --wine PATH        the wine binary (default $WINE, then /usr/lib/wine/wine64)\n"
                 "  --verbose          keep the output of wine and socat\n");
}

static bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        if (option == "--bin" && hasValue) {
            options->binFolder = argv[++i];
        } else if (option == "--quick") {
            options->scale = QuickScale;
        } else if (option == "--scale" && hasValue) {
            options->scale = std::atof(argv[++i]);
            if (!(options->scale > 0)) return false;
        } else if (option == "--candidates" && hasValue) {
            if (!ChooseCandidates(options, argv[++i])) return false;
        } else if (option == "--parts" && hasValue) {
            if (!ChooseNames(argv[++i], PartNames, PartKinds, options->parts, "part")) return false;
        } else if (option == "--relay-before" && hasValue) {
            options->relayBefore = argv[++i];
        } else if (option == "--connect-seconds" && hasValue) {
            options->connectSeconds = std::atof(argv[++i]);
            if (!(options->connectSeconds > 0)) return false;
        } else if (option == "--soak" && hasValue) {
            options->soakSeconds = std::atof(argv[++i]);
            if (!(options->soakSeconds > 0)) return false;
        } else if (option == "--wine" && hasValue) {
            options->wine = argv[++i];
        } else if (option == "--verbose") {
            options->verbose = true;
        } else {
            return false;
        }
    }
    return true;
}

static void CompleteOptions(Options* options) {
    const char* wine = std::getenv("WINE");
    if (options->wine.empty()) options->wine = wine != nullptr ? wine : "/usr/lib/wine/wine64";
    const char* prefix = std::getenv("WINEPREFIX");
    options->prefix = prefix != nullptr ? prefix : "";
    options->socat = FindOnPath("socat");
    options->sizes = ScaledSizes(options->scale);
    if (options->soakSeconds < 0) options->soakSeconds = std::max(MinimumSoakSeconds, SoakSeconds * options->scale);
    if (options->connectSeconds > 0) options->sizes.connectSeconds = options->connectSeconds;
}

// ---------------------------------------------------------------- candidates

struct RunningCandidate {
    CandidateKind kind;
    int port = 0;           // where clients connect
    Endpoint endpoint;      // the port and, for the tunnel candidates, the tunnel's target
    pid_t child = -1;       // the process this program started
    pid_t measured = -1;    // the candidate process whose CPU and memory count
    int inputFd = -1;       // the child's standard input (its end ends it)
    int outputFd = -1;      // the child's standard output
    long baselineKib = -1;  // resident memory right after start
};

// A port of the range that no socket uses (not even one in TIME_WAIT, which
// would make the relay's bind fail), a new one for each candidate.
static int NextCandidatePort(int serverPort) {
    static int cursor = FirstPort;
    std::vector<bool> used = PortsInUse(false);
    for (; cursor <= LastPort; ++cursor) {
        if (cursor != serverPort && !used[(size_t)cursor]) return cursor++;
    }
    return -1;
}

// Starts a program with a pipe on its standard input and output (both of
// our ends close on exec, so no other child holds them).
static pid_t Spawn(const std::vector<std::string>& arguments, bool verbose, int* inputFd, int* outputFd) {
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return -1;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back((char*)argument.c_str());
    argv.push_back(nullptr);
    int quiet = verbose ? STDERR_FILENO : open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    if (!verbose) close(quiet);
    *inputFd = input[1];
    *outputFd = output[0];
    return pid;
}

// Waits for a child to end; kills it when it does not in time.
static void ReapChild(pid_t pid, double seconds) {
    Clock::time_point deadline = After(seconds);
    while (!Passed(deadline)) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        SleepSeconds(PollMilliseconds / 1000.0);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

static void WaitForProcessEnd(pid_t pid, double seconds) {
    Clock::time_point deadline = After(seconds);
    while (!Passed(deadline)) {
        if (!ProcessAlive(pid)) return;
        SleepSeconds(PollMilliseconds / 1000.0);
    }
    kill(pid, SIGKILL);
}

// Reads one line from the child's output within the time.
static std::string ReadLine(int fd, double seconds) {
    std::string line;
    Clock::time_point deadline = After(seconds);
    while (!Passed(deadline)) {
        pollfd readable = {fd, POLLIN, 0};
        if (poll(&readable, 1, PollMilliseconds * 10) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') break;
        if (c != '\r') line += c;
    }
    return line;
}

static bool WaitForListening(int port, pid_t child) {
    Clock::time_point deadline = After(StartWaitSeconds);
    while (!Passed(deadline)) {
        if (PortInUse(port, true)) return true;
        if (waitpid(child, nullptr, WNOHANG) == child) return false;
        SleepSeconds(PollMilliseconds / 1000.0);
    }
    return false;
}

// A Linux path as the same file's path under wine (drive Z: is the root).
static std::string WinePath(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

static bool StartRelay(const Options& options, int serverPort, RunningCandidate* running) {
    std::vector<std::string> command = {options.wine, options.binFolder + "/bench_manager_host.exe",
                                        std::to_string(running->port),
                                        "127.0.0.1:" + std::to_string(serverPort)};
    // The relay as it was is started from its own file; the host stays the same.
    if (running->kind == RelayBeforeCandidate) command.push_back(WinePath(options.relayBefore));
    running->child = Spawn(command, options.verbose, &running->inputFd, &running->outputFd);
    if (running->child < 0) return false;
    long long since = StartTicks(running->child);
    std::string line = ReadLine(running->outputFd, StartWaitSeconds);
    if (line != "ready") {
        std::fprintf(stderr, "relay: the host said '%s'\n", line.c_str());
        return false;
    }
    running->measured = WaitForProcess("TessaronRelay.exe", since, options.prefix);
    return running->measured > 0;
}

// Sends a command line to the candidate's host (bench_manager_host) and
// returns its answer line.
static std::string HostCommand(const RunningCandidate& running, const std::string& command) {
    std::string line = command + "\n";
    if (write(running.inputFd, line.data(), line.size()) != (ssize_t)line.size()) return std::string();
    return ReadLine(running.outputFd, HostAnswerSeconds);
}

// Puts the relay's port in proxy mode, its server speaking the candidate's
// protocol, and checks with one request that the relay answered the
// client's CONNECT itself: the tunnelling server must see the relay's own
// request, not the client's.
static bool EnterProxyMode(const RunningCandidate& running, LoadServer* tunnelling) {
    const char* command = running.kind == RelayProxySocksCandidate ? "proxymode on socks" : "proxymode on http";
    if (HostCommand(running, command) != "ok") return false;
    SleepSeconds(SettleSeconds);  // the relay has read its list again
    long long passedOn = tunnelling->clientConnects.load(), own = tunnelling->otherConnects.load();
    std::vector<char> request = ReplyRequest();
    char reply[ReplySize];
    int fd = OpenStream(running.endpoint);
    bool answered = fd >= 0 && WriteAll(fd, request.data(), request.size()) && ReadExact(fd, reply, sizeof reply);
    if (fd >= 0) close(fd);
    bool inProxyMode =
        answered && tunnelling->clientConnects.load() == passedOn && tunnelling->otherConnects.load() > own;
    if (!inProxyMode)
        std::fprintf(stderr, "  %s: the port %s\n", CandidateNames[running.kind],
                     answered ? "passed the client's CONNECT on: it is not in proxy mode" : "did not answer a tunnel");
    return inProxyMode;
}

static bool StartForwarder(const Options& options, int serverPort, RunningCandidate* running) {
    std::vector<std::string> command = {options.wine, options.binFolder + "/plain_forwarder.exe",
                                        std::to_string(running->port), std::to_string(serverPort)};
    running->child = Spawn(command, options.verbose, &running->inputFd, &running->outputFd);
    if (running->child < 0) return false;
    long long since = StartTicks(running->child);
    if (!WaitForListening(running->port, running->child)) return false;
    running->measured = WaitForProcess("plain_forwarder.exe", since, options.prefix);
    return running->measured > 0;
}

static bool StartSocat(const Options& options, int serverPort, RunningCandidate* running) {
    std::vector<std::string> command = {
        options.socat, "TCP-LISTEN:" + std::to_string(running->port) + ",bind=127.0.0.1,reuseaddr,fork",
        "TCP:127.0.0.1:" + std::to_string(serverPort)};
    running->child = Spawn(command, options.verbose, &running->inputFd, &running->outputFd);
    if (running->child < 0) return false;
    running->measured = running->child;
    return WaitForListening(running->port, running->child);
}

static void StopCandidate(RunningCandidate* running) {
    if (running->kind == SocatCandidate && running->child > 0) kill(running->child, SIGTERM);
    // The host and the forwarder end when their input ends.
    if (running->inputFd >= 0) close(running->inputFd);
    if (running->child > 0) ReapChild(running->child, StopWaitSeconds);
    if (running->measured > 0 && running->measured != running->child)
        WaitForProcessEnd(running->measured, StopWaitSeconds);
    if (running->outputFd >= 0) close(running->outputFd);
    running->inputFd = running->outputFd = -1;
    running->child = running->measured = -1;
}

// The load generator's upstream servers.
struct Upstreams {
    LoadServer plain;
    LoadServer tunnelling;  // answers a tunnel first (see LoadServer)
};

static bool StartCandidate(CandidateKind kind, const Options& options, Upstreams* upstreams,
                           RunningCandidate* running) {
    running->kind = kind;
    int serverPort = Tunnels(kind) ? upstreams->tunnelling.port : upstreams->plain.port;
    if (Tunnels(kind)) running->endpoint.tunnelTarget = upstreams->tunnelling.tunnelTarget;
    if (kind == DirectCandidate) {
        running->port = running->endpoint.port = serverPort;
        return true;
    }
    running->port = running->endpoint.port = NextCandidatePort(serverPort);
    if (running->port < 0) return false;
    bool started = StartsRelay(kind) ? StartRelay(options, serverPort, running)
                   : kind == SocatCandidate ? StartSocat(options, serverPort, running)
                                            : StartForwarder(options, serverPort, running);
    if (started && IsProxyMode(kind)) started = EnterProxyMode(*running, &upstreams->tunnelling);
    if (!started) {
        StopCandidate(running);
        return false;
    }
    running->baselineKib = StatusKib(running->measured, "VmRSS:");
    return true;
}

// ---------------------------------------------------------------- measurements

static const double NotMeasured = NAN;

struct StreamRun {
    double aggregateMBs = NotMeasured;
    int complete = 0;                   // streams that got all their bytes
    double setupSeconds = NotMeasured;  // until all were connected
    double firstSeconds = NotMeasured;  // the first stream to have all its bytes
    double lastSeconds = NotMeasured;   // the last one (or the last to give up)
    double longestWait = NotMeasured;   // the longest any stream went without a byte
    // Handshakes the kernel dropped because a listen queue was full during
    // the run (TcpExt ListenOverflows, machine-wide).
    long long listenOverflows = -1;
};

struct Results {
    bool started = false;
    bool endedEarly = false;  // the candidate's process was gone before its measurements were done
    double uploadMBs = NotMeasured;
    double downloadMBs = NotMeasured;
    StreamRun oneByOne;
    StreamRun atOnce;
    double connectionsPerSecond = NotMeasured;
    // A request on a new connection: from the connect to its reply's first byte.
    double requestMedianMicros = NotMeasured;
    double requestP99Micros = NotMeasured;
    double medianMicros = NotMeasured;
    double p99Micros = NotMeasured;
    double baselineMiB = NotMeasured;
    double peakMiB = NotMeasured;
    double idleCpuPercent = NotMeasured;
    double processCpuMsPerGB = NotMeasured;
    double wineserverCpuMsPerGB = NotMeasured;
};

static double Rate(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / MegaByte : NotMeasured; }

// Upload: the client writes the volume, the server discards it and answers
// one byte once the last byte has arrived.
static double MeasureUpload(const Endpoint& to, uint64_t bytes, const std::vector<char>& pattern) {
    int fd = OpenStream(to);
    if (fd < 0) return NotMeasured;
    Clock::time_point start = Clock::now();
    char done = 0;
    bool ok = SendRequest(fd, SinkMode, bytes) && SendVolume(fd, pattern, bytes, After(TransferDeadlineSeconds)) &&
              ReadExact(fd, &done, 1);
    double seconds = SecondsSince(start);
    close(fd);
    return ok ? Rate(bytes, seconds) : NotMeasured;
}

// Download: the server writes the volume; counted until the client has it all.
static double MeasureDownload(const Endpoint& to, uint64_t bytes) {
    int fd = OpenStream(to);
    if (fd < 0) return NotMeasured;
    std::vector<char> buffer(IoBufferSize);
    Clock::time_point start = Clock::now();
    bool ok = SendRequest(fd, SourceMode, bytes) &&
              ReceiveVolume(fd, buffer, bytes, After(TransferDeadlineSeconds)) == bytes;
    double seconds = SecondsSince(start);
    close(fd);
    return ok ? Rate(bytes, seconds) : NotMeasured;
}

// 64 streams download at once. The clock starts when all are connected and
// let go together, and stops when the last byte of the last stream is in.
// Two ways to get there: one by one, each connection confirmed by the
// upstream server before the next (the data path alone), or all connecting
// at the same moment (the accept path under a burst as well).
enum StreamSetup { OneByOne, AllAtOnce };

struct StreamRace {
    std::mutex lock;
    std::condition_variable changed;
    int connected = 0;
    bool go = false;
    Clock::time_point start;
};

struct StreamOutcome {
    uint64_t received = 0;
    double doneSeconds = 0;  // since the start, when its last byte came (or it gave up)
    double longestWait = 0;  // the longest time without a byte, from the start on
};

// ReceiveVolume that also notes the longest wait between two reads.
static uint64_t ReceiveWatchingWaits(int fd, std::vector<char>& buffer, uint64_t total, StreamOutcome* outcome) {
    Clock::time_point deadline = After(TransferDeadlineSeconds);
    Clock::time_point last = Clock::now();
    uint64_t done = 0;
    while (done < total && !Passed(deadline)) {
        size_t want = (size_t)std::min<uint64_t>(buffer.size(), total - done);
        ssize_t got = recv(fd, buffer.data(), want, 0);
        outcome->longestWait = std::max(outcome->longestWait, SecondsSince(last));
        last = Clock::now();
        if (got <= 0) break;
        done += (uint64_t)got;
    }
    return done;
}

// The server confirms a one-by-one stream with a byte once the connection
// has reached it, and starts sending on the stream's "go" byte.
static int ConnectConfirmed(const Endpoint& to, uint64_t bytes) {
    int fd = OpenStream(to);
    char confirmed = 0;
    if (fd >= 0 && SendRequest(fd, SourceOnGoMode, bytes) && ReadExact(fd, &confirmed, 1)) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

static bool StartSending(int fd, StreamSetup setup, uint64_t bytes) {
    char go = 'g';
    return setup == OneByOne ? WriteAll(fd, &go, 1) : SendRequest(fd, SourceMode, bytes);
}

// fd: a confirmed connection (one by one), or -1 to connect here (at once).
static void RunStream(StreamRace* race, Endpoint to, int fd, StreamSetup setup, uint64_t bytes,
                      StreamOutcome* outcome) {
    if (setup == AllAtOnce) fd = OpenStream(to);
    std::unique_lock<std::mutex> hold(race->lock);
    ++race->connected;
    race->changed.notify_all();
    race->changed.wait_until(hold, After(StreamConnectSeconds + 1), [race] { return race->go; });
    bool go = race->go;
    Clock::time_point start = race->start;
    hold.unlock();
    if (fd < 0) return;
    std::vector<char> buffer(IoBufferSize);
    if (go && StartSending(fd, setup, bytes)) {
        outcome->received = ReceiveWatchingWaits(fd, buffer, bytes, outcome);
        outcome->doneSeconds = SecondsSince(start);
    }
    close(fd);
}

static void SummarizeStreams(const std::vector<StreamOutcome>& outcomes, uint64_t bytes, StreamRun* run) {
    double first = NotMeasured, last = 0, wait = 0;
    run->complete = 0;
    for (const StreamOutcome& outcome : outcomes) {
        last = std::max(last, outcome.doneSeconds);
        wait = std::max(wait, outcome.longestWait);
        if (outcome.received != bytes) continue;
        ++run->complete;
        first = std::isnan(first) ? outcome.doneSeconds : std::min(first, outcome.doneSeconds);
    }
    run->firstSeconds = first;
    run->lastSeconds = last;
    run->longestWait = wait;
    if (run->complete == StreamCount) run->aggregateMBs = Rate(bytes * StreamCount, last);
}

static std::vector<int> ConnectOneByOne(const Endpoint& to, uint64_t bytes) {
    std::vector<int> fds(StreamCount, -1);
    Clock::time_point deadline = After(StreamConnectSeconds);
    for (int i = 0; i < StreamCount && !Passed(deadline); ++i) fds[i] = ConnectConfirmed(to, bytes);
    return fds;
}

static void MeasureStreams(const Endpoint& to, StreamSetup setup, uint64_t bytes, StreamRun* run) {
    long long overflows = TcpExtCounter("ListenOverflows");
    Clock::time_point setupStart = Clock::now();
    std::vector<int> fds = setup == OneByOne ? ConnectOneByOne(to, bytes) : std::vector<int>(StreamCount, -1);
    StreamRace race;
    std::vector<StreamOutcome> outcomes(StreamCount);
    std::vector<std::thread> streams;
    for (int i = 0; i < StreamCount; ++i)
        streams.emplace_back(RunStream, &race, to, fds[i], setup, bytes, &outcomes[i]);
    std::unique_lock<std::mutex> hold(race.lock);
    race.changed.wait_until(hold, After(StreamConnectSeconds), [&race] { return race.connected == StreamCount; });
    run->setupSeconds = SecondsSince(setupStart);
    race.start = Clock::now();
    race.go = true;
    race.changed.notify_all();
    hold.unlock();
    for (std::thread& stream : streams) stream.join();
    SummarizeStreams(outcomes, bytes, run);
    long long overflowsAfter = TcpExtCounter("ListenOverflows");
    if (overflows >= 0 && overflowsAfter >= 0) run->listenOverflows = overflowsAfter - overflows;
}


static double Percentile(std::vector<double>* values, double share) {
    if (values->empty()) return NotMeasured;
    std::sort(values->begin(), values->end());
    return (*values)[(size_t)std::ceil(values->size() * share) - 1];
}

// One request on a new connection: connect (and open the tunnel), 100 bytes
// out, 100 bytes back, close. False when it failed; else the time from the
// connect to the reply's first byte.
static bool RequestOnce(const Endpoint& to, const std::vector<char>& request, double* firstByteMicros) {
    char reply[ReplySize];
    Clock::time_point began = Clock::now();
    int fd = OpenStream(to);
    bool ok = fd >= 0 && WriteAll(fd, request.data(), request.size()) && ReadExact(fd, reply, 1);
    *firstByteMicros = std::chrono::duration<double, std::micro>(Clock::now() - began).count();
    ok = ok && ReadExact(fd, reply + 1, sizeof reply - 1);
    if (fd >= 0) close(fd);
    return ok;
}

// Requests one after the other for a bounded time and count; each is also
// timed from its connect to the first byte of its reply.
static void MeasureConnections(const Endpoint& to, double seconds, Results* results) {
    std::vector<char> request = ReplyRequest();
    int made = 0, failed = 0;
    std::vector<double> firstByteMicros;
    Clock::time_point start = Clock::now();
    while (SecondsSince(start) < seconds && made < ConnectLimit && failed < ConnectFailureLimit) {
        double micros = 0;
        if (RequestOnce(to, request, &micros)) {
            ++made;
            firstByteMicros.push_back(micros);
        } else {
            ++failed;
        }
    }
    double elapsed = SecondsSince(start);
    if (failed >= ConnectFailureLimit) return;
    results->connectionsPerSecond = made / elapsed;
    results->requestMedianMicros = Percentile(&firstByteMicros, 0.5);
    results->requestP99Micros = Percentile(&firstByteMicros, 0.99);
}

// One byte to the echo server and back, rounds times after a warm-up.
static void MeasureLatency(const Endpoint& to, int warmup, int rounds, Results* results) {
    int fd = OpenStream(to);
    if (fd < 0 || !SendRequest(fd, EchoMode, 0)) {
        if (fd >= 0) close(fd);
        return;
    }
    SetNoDelay(fd);
    std::vector<double> micros;
    micros.reserve((size_t)rounds);
    Clock::time_point deadline = After(PingDeadlineSeconds);
    char byte = 'p';
    for (int i = 0; i < warmup + rounds && !Passed(deadline); ++i) {
        Clock::time_point sent = Clock::now();
        if (!WriteAll(fd, &byte, 1) || !ReadExact(fd, &byte, 1)) break;
        if (i >= warmup) micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    close(fd);
    if ((int)micros.size() < rounds) return;
    std::sort(micros.begin(), micros.end());
    results->medianMicros = micros[micros.size() / 2];
    results->p99Micros = micros[(size_t)std::ceil(micros.size() * 0.99) - 1];
}

// ---------------------------------------------------------------- steering the relay



// A listening socket on 127.0.0.1 with a port of the system's choosing.
static int ListenAnywhere(int backlog, int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local = Loopback(0);
    socklen_t length = sizeof local;
    if (bind(fd, (sockaddr*)&local, sizeof local) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, (sockaddr*)&local, &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(local.sin_port);
    return fd;
}

// An upstream server that drops connection attempts, as a host gone off line
// does: it listens with a backlog of 0 and holds one connection it never
// accepts, so the kernel drops every further handshake.
struct DroppingServer {
    int listener = -1;
    int held = -1;
    int port = 0;
    DroppingServer() {
        listener = ListenAnywhere(0, &port);
        if (listener >= 0) held = ConnectTo(port);
    }
    ~DroppingServer() {
        if (held >= 0) close(held);
        if (listener >= 0) close(listener);
    }
};

// An upstream server that accepts every connection and closes it at once.
struct ClosingServer {
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread closer;
    ClosingServer() {
        listener = ListenAnywhere(ServerBacklog, &port);
        if (listener < 0) return;
        timeval acceptWait = {0, 200 * 1000};
        setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &acceptWait, sizeof acceptWait);
        closer = std::thread([this] {
            while (!stopping.load()) {
                int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) close(fd);
            }
        });
    }
    ~ClosingServer() {
        stopping.store(true);
        if (closer.joinable()) closer.join();
        if (listener >= 0) close(listener);
    }
};

// A port of 127.0.0.1 that refuses connections: bound for a moment, never listened on.
static int RefusingPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = Loopback(0);
    socklen_t length = sizeof local;
    int port = 0;
    if (fd >= 0 && bind(fd, (sockaddr*)&local, sizeof local) == 0 && getsockname(fd, (sockaddr*)&local, &length) == 0)
        port = ntohs(local.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// One request of the connection-rate kind: connect, 100 bytes out, 100 bytes
// back; the seconds it took, or not measured when it did not complete in time.
static double TimeRequest(int port, double deadlineSeconds) {
    Clock::time_point start = Clock::now();
    int fd = ConnectTo(port);
    if (fd < 0) return NotMeasured;
    timeval limit = {(time_t)deadlineSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::vector<char> request = ReplyRequest();
    char reply[ReplySize];
    bool ok = WriteAll(fd, request.data(), request.size()) && ReadExact(fd, reply, sizeof reply);
    close(fd);
    return ok ? SecondsSince(start) : NotMeasured;
}

// ---------------------------------------------------------------- handshake

// How one relay's port is set, in turn, for the time a handshake adds.
enum PortWay { PassThroughWay, TunnelWay, ProxyHttpWay, ProxySocksWay, PortWays };
static const char* const PortWayTitles[PortWays] = {
    "carries bytes, plain server", "carries bytes, the client's CONNECT answered by the server",
    "proxy mode, Http server", "proxy mode, Socks server"};
static const int HandshakeRounds = 10;           // each way this often, the ways in turn
static const int HandshakeBlock = 200;           // requests of one way in a round, at scale 1
static const int MinimumHandshakeBlock = 20;
static const double HandshakeSettleSeconds = 0.2;  // for the relay to read its port's new setting
static const double HandshakeLimitMicros = 1000;

struct HandshakeRun {
    bool ran = false;
    int requests[PortWays] = {};
    int failed[PortWays] = {};
    long long passedOn[PortWays] = {};  // CONNECTs that reached the server as the client sent them
    double medianMicros[PortWays] = {NotMeasured, NotMeasured, NotMeasured, NotMeasured};
    double p99Micros[PortWays] = {NotMeasured, NotMeasured, NotMeasured, NotMeasured};
};

// The port's server and mode for the way.
static bool SetPortWay(const RunningCandidate& running, PortWay way, int plainPort, int tunnellingPort) {
    int server = way == PassThroughWay ? plainPort : tunnellingPort;
    const char* mode = way == ProxyHttpWay    ? "proxymode on http"
                       : way == ProxySocksWay ? "proxymode on socks"
                                              : "proxymode off";
    bool ok = HostCommand(running, "server " + LoopbackAddress(server)) == "ok" && HostCommand(running, mode) == "ok";
    SleepSeconds(HandshakeSettleSeconds);
    return ok;
}

// One relay, its port switched between the ways in turn, so that the load
// of the machine meanwhile weighs on every way alike: rounds of block
// requests each way, every request timed from its connect to its reply's
// first byte.
static void MeasureHandshake(const RunningCandidate& running, LoadServer* plain, LoadServer* tunnelling, int block,
                             HandshakeRun* run) {
    std::vector<char> request = ReplyRequest();
    std::vector<double> micros[PortWays];
    for (int round = 0; round < HandshakeRounds; ++round) {
        for (int way = 0; way < PortWays; ++way) {
            if (!SetPortWay(running, (PortWay)way, plain->port, tunnelling->port)) return;
            Endpoint to = running.endpoint;
            if (way == PassThroughWay) to.tunnelTarget.clear();
            long long passedOn = tunnelling->clientConnects.load();
            for (int i = 0; i < block; ++i) {
                double took = 0;
                ++run->requests[way];
                if (RequestOnce(to, request, &took)) {
                    micros[way].push_back(took);
                } else {
                    ++run->failed[way];
                }
            }
            run->passedOn[way] += tunnelling->clientConnects.load() - passedOn;
        }
    }
    run->ran = true;
    for (int way = 0; way < PortWays; ++way) {
        run->medianMicros[way] = Percentile(&micros[way], 0.5);
        run->p99Micros[way] = Percentile(&micros[way], 0.99);
        std::fprintf(stderr, "  %s: %d requests, %d failed, median %.0f us, p99 %.0f us\n", PortWayTitles[way],
                     run->requests[way], run->failed[way], run->medianMicros[way], run->p99Micros[way]);
    }
}

static std::string Cell(double value, int decimals);

static void PrintHandshakeTable(const HandshakeRun& run) {
    std::printf("\n| TessaronRelay.exe, its port | requests | failed | CONNECTs the port passed on as the client sent "
                "them | request median µs | request p99 µs | handshake adds, median µs, target < %.0f | handshake "
                "adds, p99 µs |\n|---|---:|---:|---:|---:|---:|---:|---:|\n",
                HandshakeLimitMicros);
    for (int way = 0; way < PortWays; ++way) {
        bool proxy = way == ProxyHttpWay || way == ProxySocksWay;
        std::string added = "–", addedP99 = "–";
        if (way != PassThroughWay && !std::isnan(run.medianMicros[way]) &&
            !std::isnan(run.medianMicros[PassThroughWay])) {
            double adds = run.medianMicros[way] - run.medianMicros[PassThroughWay];
            added = Cell(adds, 0) + (proxy ? (adds < HandshakeLimitMicros ? " (met)" : " (missed)") : "");
            addedP99 = Cell(run.p99Micros[way] - run.p99Micros[PassThroughWay], 0);
        }
        std::printf("| %s | %d | %d | %lld | %s | %s | %s | %s |\n", PortWayTitles[way], run.requests[way],
                    run.failed[way], run.passedOn[way], Cell(run.medianMicros[way], 0).c_str(),
                    Cell(run.p99Micros[way], 0).c_str(), added.c_str(), addedP99.c_str());
    }
    std::printf("\nOne TessaronRelay.exe, its port switched between the four ways in turn (%d rounds): a request "
                "connects, opens its tunnel where the way has one (the client's HTTP CONNECT and its 200), sends "
                "100 bytes and is timed until the first byte of its 100-byte reply. Handshake adds: the way's "
                "figure minus that of the port carrying bytes to the plain server.\n",
                HandshakeRounds);
}

// ---------------------------------------------------------------- head-of-line

struct HeadOfLineRun {
    double allAnsweredSeconds = NotMeasured;  // until the last of the burst had its reply
    int answered = 0;
};

// StaleClients clients wait on a server that drops connection attempts; the
// port is switched to the working server; then BurstClients clients connect
// at once, each sending one request.
static void MeasureHeadOfLine(const RunningCandidate& running, int serverPort, HeadOfLineRun* run) {
    DroppingServer dead;
    if (dead.held < 0 || HostCommand(running, "server " + LoopbackAddress(dead.port)) != "ok") return;
    SleepSeconds(SettleSeconds);
    std::vector<int> waiting;
    std::vector<char> request = ReplyRequest();
    for (int i = 0; i < StaleClients; ++i) {
        int fd = ConnectTo(running.port);
        if (fd >= 0) WriteAll(fd, request.data(), request.size());
        waiting.push_back(fd);
    }
    SleepSeconds(SettleSeconds);
    if (HostCommand(running, "server " + LoopbackAddress(serverPort)) != "ok") return;
    SleepSeconds(SettleSeconds);  // the relay has re-read its entry

    std::vector<double> seconds(BurstClients, NotMeasured);
    std::vector<std::thread> burst;
    std::mutex lock;
    std::condition_variable go;
    bool started = false;
    Clock::time_point start;
    for (int i = 0; i < BurstClients; ++i) {
        burst.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> hold(lock);
                go.wait(hold, [&] { return started; });
            }
            double took = TimeRequest(running.port, HeadOfLineDeadlineSeconds);
            if (!std::isnan(took)) seconds[i] = SecondsSince(start);
        });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        start = Clock::now();
        started = true;
    }
    go.notify_all();
    for (std::thread& client : burst) client.join();
    double last = 0;
    for (double s : seconds) {
        if (std::isnan(s)) continue;
        ++run->answered;
        last = std::max(last, s);
    }
    if (run->answered == BurstClients) run->allAnsweredSeconds = last;
    for (int fd : waiting) {
        if (fd >= 0) close(fd);
    }
}

// ---------------------------------------------------------------- fail-over

enum FailoverWay { CurrentRefuses, CurrentDrops, CurrentClosesAtOnce, FailoverWays };
static const char* const FailoverWayTitles[FailoverWays] = {"refuses", "drops connection attempts", "closes at once"};
static const double FailoverTargetSeconds[FailoverWays] = {0.1, 3.5, 0.1};

struct FailoverRun {
    int tries = 0;
    int answered = 0;
    double medianSeconds = NotMeasured;
    double worstSeconds = NotMeasured;
};

struct FailoverRuns {
    FailoverRun ways[FailoverWays];
    std::string statistics;  // the relay's own counts afterwards
};

// For each way the current server fails: the port's fail-over on with the
// working server as its one candidate; tries one request at a time, each
// timed from the client's connect to its reply through the candidate.
static void MeasureFailover(const RunningCandidate& running, int serverPort, int tries, FailoverRuns* runs) {
    if (HostCommand(running, "failover on " + LoopbackAddress(serverPort)) != "ok") return;
    for (int way = 0; way < FailoverWays; ++way) {
        std::unique_ptr<DroppingServer> dropping;
        std::unique_ptr<ClosingServer> closing;
        int badPort = 0;
        if (way == CurrentRefuses) badPort = RefusingPort();
        if (way == CurrentDrops) {
            dropping.reset(new DroppingServer);
            badPort = dropping->port;
        }
        if (way == CurrentClosesAtOnce) {
            closing.reset(new ClosingServer);
            badPort = closing->port;
        }
        if (HostCommand(running, "server " + LoopbackAddress(badPort)) != "ok") continue;
        SleepSeconds(SettleSeconds);
        FailoverRun* run = &runs->ways[way];
        std::vector<double> seconds;
        for (int i = 0; i < tries; ++i) {
            double took = TimeRequest(running.port, FailoverDeadlineSeconds);
            ++run->tries;
            if (std::isnan(took)) continue;
            ++run->answered;
            seconds.push_back(took);
        }
        if (run->answered == run->tries && !seconds.empty()) {
            std::sort(seconds.begin(), seconds.end());
            run->medianSeconds = seconds[seconds.size() / 2];
            run->worstSeconds = seconds.back();
        }
        std::fprintf(stderr, "  fail-over, current server %s: %d of %d answered, median %.3f s, worst %.3f s\n",
                     FailoverWayTitles[way], run->answered, run->tries, run->medianSeconds, run->worstSeconds);
    }
    runs->statistics = HostCommand(running, "stats");
    HostCommand(running, "failover off");
    HostCommand(running, "server " + LoopbackAddress(serverPort));
}

// ---------------------------------------------------------------- soak

// A stream of random bytes that the sender and the checker make alike.
// ---------------------------------------------------------------- many connections at once

static std::string Cell(double value, int decimals);
static std::string CountCell(long long count);

// An echo server for many connections at once: one thread, epoll; counts
// the connections it holds open at the same time. A tunnelling one first
// answers each connection's HTTP CONNECT with 200, as an Http server would.
struct ManyEchoServer {
    int listener = -1;
    int port = 0;
    bool tunnels = false;
    int wake[2] = {-1, -1};  // a byte on wake[1] ends the thread
    std::atomic<int> open{0};
    std::atomic<int> mostOpen{0};
    std::atomic<int> accepted{0};  // connections taken, all told
    std::atomic<int> ended{0};     // of those, the ones that ended (read end, error, or a failed write)
    std::thread thread;
};

// The bytes that came on fd: echoed, or, while its CONNECT is still coming,
// gathered until the head's end, which is answered with 200 (the bytes after
// it echoed). False when the connection is to end.
static bool EchoOrAnswer(int fd, const char* bytes, size_t length, std::unordered_map<int, std::string>* heads) {
    auto waiting = heads->find(fd);
    if (waiting == heads->end()) return WriteAll(fd, bytes, length);
    std::string& head = waiting->second;
    size_t from = head.size() >= 3 ? head.size() - 3 : 0;
    head.append(bytes, length);
    size_t end = head.find("\r\n\r\n", from);
    if (end == std::string::npos) return head.size() <= MostHeadBytes;
    static const char answer[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    std::string rest = head.substr(end + 4);
    heads->erase(waiting);
    return WriteAll(fd, answer, sizeof answer - 1) && WriteAll(fd, rest.data(), rest.size());
}

static void ServeManyEcho(ManyEchoServer* server) {
    int poller = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event = {};
    event.events = EPOLLIN;
    event.data.fd = server->listener;
    epoll_ctl(poller, EPOLL_CTL_ADD, server->listener, &event);
    event.data.fd = server->wake[0];
    epoll_ctl(poller, EPOLL_CTL_ADD, server->wake[0], &event);
    std::vector<epoll_event> ready(256);
    std::vector<char> buffer(IoBufferSize);
    std::unordered_map<int, std::string> heads;  // connections whose CONNECT is still coming
    for (;;) {
        int count = epoll_wait(poller, ready.data(), (int)ready.size(), 1000);
        for (int k = 0; k < count; ++k) {
            int fd = ready[(size_t)k].data.fd;
            if (fd == server->wake[0]) {
                close(poller);
                for (const auto& waiting : heads) close(waiting.first);
                return;
            }
            if (fd == server->listener) {
                int client;
                while ((client = accept4(server->listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                    epoll_event added = {};
                    added.events = EPOLLIN;
                    added.data.fd = client;
                    epoll_ctl(poller, EPOLL_CTL_ADD, client, &added);
                    if (server->tunnels) heads[client];
                    ++server->accepted;
                    int now = ++server->open;
                    int most = server->mostOpen.load();
                    while (now > most && !server->mostOpen.compare_exchange_weak(most, now)) {
                    }
                }
                continue;
            }
            ssize_t got = read(fd, buffer.data(), buffer.size());
            if (got <= 0 || !EchoOrAnswer(fd, buffer.data(), (size_t)got, &heads)) {
                epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                heads.erase(fd);
                close(fd);
                --server->open;
                ++server->ended;
            }
        }
    }
}

static bool StartManyEcho(ManyEchoServer* server) {
    server->listener = ListenAnywhere(ManyConnections * 2, &server->port);
    if (server->listener < 0 || pipe2(server->wake, O_CLOEXEC) != 0) return false;
    fcntl(server->listener, F_SETFL, fcntl(server->listener, F_GETFL) | O_NONBLOCK);
    server->thread = std::thread(ServeManyEcho, server);
    return true;
}

static void StopManyEcho(ManyEchoServer* server) {
    if (server->thread.joinable()) {
        char end = 'e';
        if (write(server->wake[1], &end, 1) != 1) return;
        server->thread.join();
    }
    for (int fd : {server->listener, server->wake[0], server->wake[1]}) {
        if (fd >= 0) close(fd);
    }
}

struct ManyRun {
    bool ran = false;
    int connected = 0;        // clients whose connect completed
    int echoed = 0;           // clients that got their message back whole
    int mostAtServer = 0;     // connections the echo server held at once
    int waited = 0;           // the rest: held in a backlog while the others were open
    double allEchoedSeconds = NotMeasured;
    double rssMiB = NotMeasured;  // the relay's resident memory with all of them open
    long long listenOverflows = -1;
};

// Whether a client of the many part has all its reply: the message echoed,
// after the tunnel's 200 head where it opened one. Bytes are taken into
// reply until the head's end, then compared with the message as they come.
struct ManyReply {
    bool tunnelUp = false;
    std::string head;
    size_t back = 0;  // bytes of the message echoed so far
};

// False when the bytes are not what the client waits for.
static bool TakeManyReply(ManyReply* reply, const char* bytes, size_t length, const std::vector<char>& message) {
    if (!reply->tunnelUp) {
        size_t from = reply->head.size() >= 3 ? reply->head.size() - 3 : 0;
        size_t before = reply->head.size();
        reply->head.append(bytes, length);
        size_t end = reply->head.find("\r\n\r\n", from);
        if (end == std::string::npos) return reply->head.size() <= MostHeadBytes;
        if (!IsSuccessStatus(reply->head)) return false;
        reply->tunnelUp = true;
        bytes += end + 4 - before;
        length -= end + 4 - before;
    }
    bool same = reply->back + length <= message.size() &&
                std::memcmp(bytes, message.data() + reply->back, length) == 0;
    reply->back += length;
    return same;
}

// The host's "ok" to a new server means only that the relay was signalled:
// the relay's control thread reads the setting a moment later, and a client
// taken before that goes to the server before it (which never echoes). One
// client at a time through the port until one reaches the echo server, which
// then forgets it, so that the burst starts on the new server.
static bool ReachManyEcho(const RunningCandidate& running, ManyEchoServer* echo) {
    Clock::time_point deadline = After(ManySwitchSeconds);
    while (!Passed(deadline)) {
        int before = echo->accepted.load();
        int fd = OpenStream(running.endpoint);
        Clock::time_point probeEnd = After(ManyProbeSeconds);
        while (fd >= 0 && echo->accepted.load() == before && !Passed(probeEnd)) SleepSeconds(0.01);
        if (fd >= 0) close(fd);
        if (echo->accepted.load() == before) continue;
        while (echo->ended.load() < echo->accepted.load() && !Passed(deadline)) SleepSeconds(0.01);
        echo->accepted = 0;
        echo->ended = 0;
        echo->mostOpen = 0;
        return echo->open.load() == 0;
    }
    return false;
}

// ManyConnections clients connect at the same moment through the port to
// the echo server, each sends ManyMessageSize bytes and reads them back;
// all stay open until the relay's memory has been read. Through a port in
// proxy mode each client sends its CONNECT and its message at once, and the
// echo server answers the relay's CONNECT first.
static void MeasureMany(const RunningCandidate& running, int serverPort, ManyRun* run) {
    ManyEchoServer echo;
    echo.tunnels = IsProxyMode(running.kind);
    if (!StartManyEcho(&echo) || HostCommand(running, "server " + LoopbackAddress(echo.port)) != "ok") {
        StopManyEcho(&echo);
        return;
    }
    if (!ReachManyEcho(running, &echo)) {
        std::fprintf(stderr, "  the port did not reach the echo server within %.0f s\n", ManySwitchSeconds);
        StopManyEcho(&echo);
        HostCommand(running, "server " + LoopbackAddress(serverPort));
        return;
    }
    run->ran = true;
    long long overflows = TcpExtCounter("ListenOverflows");
    std::vector<char> message = PatternBuffer(ManyMessageSize);
    std::string opening = running.endpoint.tunnelTarget.empty() ? std::string()
                                                               : ClientConnectHead(running.endpoint.tunnelTarget);
    std::vector<char> outgoing(opening.begin(), opening.end());
    outgoing.insert(outgoing.end(), message.begin(), message.end());
    std::vector<int> fds(ManyConnections, -1);
    std::vector<size_t> sent(ManyConnections, 0);
    std::vector<ManyReply> replies(ManyConnections);
    for (ManyReply& reply : replies) reply.tunnelUp = opening.empty();
    int poller = epoll_create1(EPOLL_CLOEXEC);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < ManyConnections; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in to = Loopback(running.port);
        if (fd < 0) continue;
        if (connect(fd, (sockaddr*)&to, sizeof to) != 0 && errno != EINPROGRESS) {
            close(fd);
            continue;
        }
        fds[(size_t)i] = fd;
        epoll_event event = {};
        event.events = EPOLLIN | EPOLLOUT;
        event.data.u32 = (uint32_t)i;
        epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
    }
    std::vector<epoll_event> ready(256);
    std::vector<char> buffer(IoBufferSize);
    Clock::time_point deadline = After(ManyDeadlineSeconds);
    while (run->echoed < ManyConnections && !Passed(deadline)) {
        int count = epoll_wait(poller, ready.data(), (int)ready.size(), 100);
        for (int k = 0; k < count; ++k) {
            size_t i = ready[(size_t)k].data.u32;
            int fd = fds[i];
            if ((ready[(size_t)k].events & EPOLLOUT) && sent[i] < outgoing.size()) {
                if (sent[i] == 0) ++run->connected;
                ssize_t put = write(fd, outgoing.data() + sent[i], outgoing.size() - sent[i]);
                if (put > 0) sent[i] += (size_t)put;
                if (sent[i] == outgoing.size()) {
                    epoll_event event = {};
                    event.events = EPOLLIN;
                    event.data.u32 = (uint32_t)i;
                    epoll_ctl(poller, EPOLL_CTL_MOD, fd, &event);
                }
            }
            if (ready[(size_t)k].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                ssize_t got = read(fd, buffer.data(), buffer.size());
                if (got <= 0) {
                    epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                    continue;
                }
                if (!TakeManyReply(&replies[i], buffer.data(), (size_t)got, message)) {
                    epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                    continue;
                }
                if (replies[i].back == message.size()) {
                    ++run->echoed;
                    run->allEchoedSeconds = SecondsSince(start);
                }
            }
        }
    }
    if (run->echoed < ManyConnections) {
        // Where the clients that were not echoed stopped, for the progress.
        int nothing = 0, partHead = 0, partEcho = 0;
        for (size_t i = 0; i < replies.size(); ++i) {
            if (replies[i].back == message.size()) continue;
            if (replies[i].head.empty() && replies[i].back == 0) {
                ++nothing;
            } else if (!replies[i].tunnelUp) {
                ++partHead;
            } else {
                ++partEcho;
            }
        }
        std::fprintf(stderr, "  not echoed: %d got nothing back, %d part of the tunnel's reply head, %d part of the "
                             "echo (after the 200 where there is a tunnel); the echo server took %d connections, "
                             "%d of which ended\n",
                     nothing, partHead, partEcho, echo.accepted.load(), echo.ended.load());
    }
    run->mostAtServer = echo.mostOpen.load();
    run->waited = ManyConnections - run->mostAtServer;
    if (run->echoed < ManyConnections) run->allEchoedSeconds = NotMeasured;
    if (running.measured > 0) run->rssMiB = StatusKib(running.measured, "VmRSS:") / 1024.0;
    long long overflowsAfter = TcpExtCounter("ListenOverflows");
    if (overflows >= 0 && overflowsAfter >= 0) run->listenOverflows = overflowsAfter - overflows;
    close(poller);
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
    HostCommand(running, "server " + LoopbackAddress(serverPort));
    StopManyEcho(&echo);
}

static void PrintManyTable(const ManyRun runs[], const bool ran[]) {
    std::printf("\n| candidate | clients at once | connected | echoed whole | all echoed after s | "
                "waited in a backlog, target 0 | held at the server at once | relay RSS MiB, target < 40 | "
                "listen overflows |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int k = 0; k < CandidateKinds; ++k) {
        if (!ran[k]) continue;
        const ManyRun& r = runs[k];
        std::printf("| %s | %d | %d | %d | %s | %d (%s) | %d | %s (%s) | %s |\n", CandidateTitles[k], ManyConnections,
                    r.connected, r.echoed, Cell(r.allEchoedSeconds, 2).c_str(), r.waited,
                    r.waited == 0 ? "met" : "missed", r.mostAtServer, Cell(r.rssMiB, 1).c_str(),
                    r.rssMiB < 40 ? "met" : "missed", CountCell(r.listenOverflows).c_str());
    }
    std::printf("\n%d clients connect at the same moment through one port to an echo server, each sends %d bytes "
                "and reads them back; all stay open until the relay's memory (VmRSS) has been read. A client the "
                "echo server never held while the others were open waited in a backlog.\n",
                ManyConnections, ManyMessageSize);
}

struct ByteStream {
    uint64_t state;
    uint64_t word = 0;
    int left = 0;
    char Next() {
        if (left == 0) {
            state += 0x9E3779B97F4A7C15ull;  // splitmix64
            uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
            left = 8;
        }
        --left;
        char c = (char)(word & 0xFF);
        word >>= 8;
        return c;
    }
};

// How a soak connection ended.
enum SoakEnd {
    SoakWhole,              // every byte came back, in order, then the end
    SoakNotConnected,       // the connect failed
    SoakResetWhileSending,  // a send failed
    SoakResetBeforeReply,   // reset (or failed) before the first byte came back
    SoakClosedBeforeReply,  // an orderly end with nothing come back: looks like success
    SoakBrokenReply,        // some bytes came back, then a reset, an early end, or a wrong byte
    SoakStalled,            // nothing moved for SocketTimeoutSeconds
    SoakEnds
};
static const char* const SoakEndTitles[SoakEnds] = {"whole",
                                                     "connect failed",
                                                     "reset while sending",
                                                     "reset before the first byte back",
                                                     "closed cleanly with nothing back",
                                                     "broken after the first byte back",
                                                     "stalled"};

struct SoakTotals {
    double seconds = NotMeasured;
    long long ends[SoakEnds] = {};
    uint64_t bytes = 0;  // sent by the clients, echoed bytes not counted again
    long long listenOverflows = -1;
    long long Connections() const {
        long long all = 0;
        for (long long count : ends) all += count;
        return all;
    }
};

static void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

static bool IsReset(int error) { return error == ECONNRESET || error == EPIPE || error == ECONNABORTED; }

// One connection: the echo request, size random bytes sent while the echo
// is read and checked, a half-close after the last byte, the echo's end.
// How far a soak connection got: bytes sent, bytes back, whether it half-closed.
struct SoakProgress {
    uint64_t sent = 0;
    uint64_t received = 0;
    bool halfClosed = false;
};

static SoakEnd RunSoakConnection(const Endpoint& to, uint64_t size, uint64_t seed, std::vector<char>& buffer,
                                 SoakProgress* progress) {
    int fd = OpenStream(to);
    if (fd < 0) return SoakNotConnected;
    if (!SendRequest(fd, EchoMode, 0)) {
        close(fd);
        return SoakResetWhileSending;
    }
    SetNonBlocking(fd);
    ByteStream sending = {seed}, checking = {seed};
    std::vector<char> outgoing(IoBufferSize);
    size_t outgoingAt = 0, outgoingLength = 0;
    uint64_t sent = 0, received = 0;
    bool halfClosed = false;
    SoakEnd end = SoakStalled;
    Clock::time_point lastMove = Clock::now();
    while (SecondsSince(lastMove) < SocketTimeoutSeconds) {
        pollfd ready = {fd, (short)(POLLIN | (halfClosed ? 0 : POLLOUT)), 0};
        if (poll(&ready, 1, PollMilliseconds * 50) < 0) break;
        if (!halfClosed && (ready.revents & (POLLOUT | POLLERR | POLLHUP))) {
            if (outgoingAt == outgoingLength && sent < size) {
                outgoingLength = (size_t)std::min<uint64_t>(outgoing.size(), size - sent);
                for (size_t k = 0; k < outgoingLength; ++k) outgoing[k] = sending.Next();
                outgoingAt = 0;
            }
            if (outgoingAt < outgoingLength) {
                ssize_t put = send(fd, outgoing.data() + outgoingAt, outgoingLength - outgoingAt, MSG_NOSIGNAL);
                if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    end = received == 0 && IsReset(errno) ? SoakResetWhileSending : SoakBrokenReply;
                    break;
                }
                if (put > 0) {
                    outgoingAt += (size_t)put;
                    sent += (uint64_t)put;
                    lastMove = Clock::now();
                }
            }
            if (sent == size && outgoingAt == outgoingLength) {
                shutdown(fd, SHUT_WR);
                halfClosed = true;
            }
        }
        if (ready.revents & (POLLIN | POLLERR | POLLHUP)) {
            ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (got < 0) {
                end = received == 0 ? SoakResetBeforeReply : SoakBrokenReply;
                break;
            }
            if (got == 0) {
                end = received == size && sent == size ? SoakWhole
                      : received == 0                  ? SoakClosedBeforeReply
                                                       : SoakBrokenReply;
                break;
            }
            bool same = true;
            for (ssize_t k = 0; k < got; ++k) same = same && buffer[(size_t)k] == checking.Next();
            received += (uint64_t)got;
            lastMove = Clock::now();
            if (!same || received > size) {
                end = SoakBrokenReply;
                break;
            }
        }
    }
    close(fd);
    progress->sent = sent;
    progress->received = received;
    progress->halfClosed = halfClosed;
    return end;
}

struct SoakClient {
    std::mutex* lock;
    SoakTotals* totals;
    Clock::time_point start, end;
    bool verbose;
};

static void RunSoakClient(SoakClient client, Endpoint to, unsigned number) {
    std::vector<char> buffer(IoBufferSize);
    uint64_t seed = 0x5EED0000ull + number;
    ByteStream sizes = {seed * 7919};
    while (!Passed(client.end)) {
        uint64_t word = 0;
        for (int k = 0; k < 8; ++k) word = (word << 8) | (unsigned char)sizes.Next();
        uint64_t size = 1 + word % SoakLargest;
        seed += 0x10000;
        SoakProgress progress;
        Clock::time_point began = Clock::now();
        SoakEnd end = RunSoakConnection(to, size, seed, buffer, &progress);
        double took = SecondsSince(began);
        std::lock_guard<std::mutex> hold(*client.lock);
        ++client.totals->ends[end];
        if (end == SoakWhole) client.totals->bytes += size;
        if ((end != SoakWhole || took > SlowSoakSeconds) && client.verbose)
            std::fprintf(stderr, "    at %.3f s, client %u, %llu bytes: %s after %.3f s (%llu sent, %llu back%s)\n",
                         SecondsSince(client.start), number, (unsigned long long)size, SoakEndTitles[end], took,
                         (unsigned long long)progress.sent, (unsigned long long)progress.received,
                         progress.halfClosed ? ", half-closed" : "");
    }
}

// SoakClients clients at once for the time, each connection after the last.
static void MeasureSoak(const Endpoint& to, double seconds, bool verbose, SoakTotals* totals) {
    long long overflows = TcpExtCounter("ListenOverflows");
    std::mutex lock;
    SoakClient client = {&lock, totals, Clock::now(), After(seconds), verbose};
    std::vector<std::thread> clients;
    for (int i = 0; i < SoakClients; ++i) clients.emplace_back(RunSoakClient, client, to, (unsigned)i);
    for (std::thread& thread : clients) thread.join();
    totals->seconds = SecondsSince(client.start);
    long long overflowsAfter = TcpExtCounter("ListenOverflows");
    if (overflows >= 0 && overflowsAfter >= 0) totals->listenOverflows = overflowsAfter - overflows;
}

static double TicksToMs(long long ticks) { return ticks * 1000.0 / (double)sysconf(_SC_CLK_TCK); }

static void MeasureIdleCpu(pid_t pid, double seconds, Results* results) {
    long long before = CpuTicks(pid);
    SleepSeconds(seconds);
    long long after = CpuTicks(pid);
    if (before >= 0 && after >= 0) results->idleCpuPercent = TicksToMs(after - before) / (seconds * 10.0);
}

static void Progress(const char* name, const char* what, double value, const char* unit) {
    if (std::isnan(value)) {
        std::fprintf(stderr, "  %-9s %-22s failed\n", name, what);
    } else {
        std::fprintf(stderr, "  %-9s %-22s %.1f %s\n", name, what, value, unit);
    }
}

// CPU of the candidate and of the wineserver over both single-stream runs.
struct CpuWindow {
    long long process = -1;
    long long wineserver = -1;
};

static CpuWindow SampleCpu(pid_t process, pid_t wineserver) {
    CpuWindow sample;
    if (process > 0) sample.process = CpuTicks(process);
    if (wineserver > 0) sample.wineserver = CpuTicks(wineserver);
    return sample;
}

static void RecordCpuCost(const CpuWindow& before, const CpuWindow& after, uint64_t bytes, bool wine,
                          Results* results) {
    double gigabytes = bytes / 1e9;
    if (before.process >= 0 && after.process >= 0)
        results->processCpuMsPerGB = TicksToMs(after.process - before.process) / gigabytes;
    if (wine && before.wineserver >= 0 && after.wineserver >= 0)
        results->wineserverCpuMsPerGB = TicksToMs(after.wineserver - before.wineserver) / gigabytes;
}

// The median of the measured values; not measured when any run failed.
static double Median(std::vector<double> values) {
    for (double value : values) {
        if (std::isnan(value)) return NotMeasured;
    }
    if (values.empty()) return NotMeasured;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

static void ReportStreams(const char* name, const char* what, const StreamRun& run) {
    Progress(name, what, run.aggregateMBs, "MB/s");
    std::fprintf(stderr,
                 "  %-9s   connected in %.2f s; %d of %d complete; first done after %.2f s, last after %.2f s; "
                 "longest wait for a byte %.2f s; listen overflows %lld\n",
                 name, run.setupSeconds, run.complete, StreamCount, run.firstSeconds, run.lastSeconds, run.longestWait,
                 run.listenOverflows);
}

static void MeasureCandidate(const RunningCandidate& running, const Options& options, pid_t wineserver,
                             const std::vector<char>& pattern, Results* results) {
    const Sizes& sizes = options.sizes;
    const char* name = CandidateNames[running.kind];
    bool wine = RunsUnderWine(running.kind);
    pid_t measured = running.measured;

    CpuWindow before = SampleCpu(measured, wineserver);
    std::vector<double> uploads, downloads;
    for (int i = 0; i < SingleRepeats; ++i) {
        uploads.push_back(MeasureUpload(running.endpoint, sizes.singleBytes, pattern));
        Progress(name, "upload", uploads.back(), "MB/s");
        downloads.push_back(MeasureDownload(running.endpoint, sizes.singleBytes));
        Progress(name, "download", downloads.back(), "MB/s");
    }
    results->uploadMBs = Median(uploads);
    results->downloadMBs = Median(downloads);
    SleepSeconds(SettleSeconds / 5);
    RecordCpuCost(before, SampleCpu(measured, wineserver), 2 * SingleRepeats * sizes.singleBytes, wine, results);

    MeasureStreams(running.endpoint, OneByOne, sizes.streamBytes, &results->oneByOne);
    ReportStreams(name, "64 streams, one by one", results->oneByOne);
    MeasureStreams(running.endpoint, AllAtOnce, sizes.streamBytes, &results->atOnce);
    ReportStreams(name, "64 streams, at once", results->atOnce);
    if (measured > 0) {
        results->peakMiB = StatusKib(measured, "VmHWM:") / 1024.0;
        results->baselineMiB = running.baselineKib / 1024.0;
    }

    MeasureConnections(running.endpoint, sizes.connectSeconds, results);
    Progress(name, "connections", results->connectionsPerSecond, "/s");
    Progress(name, "request median", results->requestMedianMicros, "us");
    MeasureLatency(running.endpoint, sizes.warmupRounds, sizes.pingRounds, results);
    Progress(name, "round trip median", results->medianMicros, "us");

    if (measured > 0) {
        SleepSeconds(SettleSeconds);
        MeasureIdleCpu(measured, sizes.idleSeconds, results);
        Progress(name, "idle CPU", results->idleCpuPercent, "%");
    }
}

// ---------------------------------------------------------------- report

static std::string Cell(double value, int decimals) {
    if (std::isnan(value)) return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

static std::string Ratio(double relay, double forwarder, bool higherIsBetter, double target) {
    if (std::isnan(relay) || std::isnan(forwarder) || forwarder <= 0) return "n/a";
    double ratio = relay / forwarder;
    bool met = higherIsBetter ? ratio >= target : ratio <= target;
    char text[96];
    std::snprintf(text, sizeof text, "%.2f (target %s %.2f: %s)", ratio, higherIsBetter ? "≥" : "≤", target,
                  met ? "met" : "missed");
    return text;
}

static std::string AggregateCell(const StreamRun& run) {
    if (run.complete == StreamCount) return Cell(run.aggregateMBs, 0);
    return "– (" + std::to_string(run.complete) + "/" + std::to_string(StreamCount) + " done)";
}

static std::string CountCell(long long count) { return count >= 0 ? std::to_string(count) : "–"; }

static void PrintTable(const Results results[], const bool ran[]) {
    std::printf("| candidate | upload MB/s | download MB/s | 64 streams MB/s | 64 streams first / last done s | "
                "64 at once MB/s | 64 at once longest wait s | 64 at once listen overflows | connections/s | "
                "RTT median µs | RTT p99 µs | RSS at start MiB | RSS peak MiB | idle CPU %% | CPU ms/GB | "
                "wineserver CPU ms/GB |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int k = 0; k < CandidateKinds; ++k) {
        if (!ran[k]) continue;
        const Results& r = results[k];
        if (!r.started) {
            std::printf("| %s | did not start | | | | | | | | | | | | | | |\n", CandidateTitles[k]);
            continue;
        }
        if (r.endedEarly) {
            std::printf("| %s | ended during its run | | | | | | | | | | | | | | |\n", CandidateTitles[k]);
            continue;
        }
        std::string doneTimes = Cell(r.oneByOne.firstSeconds, 2) + " / " + Cell(r.oneByOne.lastSeconds, 2);
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                    CandidateTitles[k], Cell(r.uploadMBs, 0).c_str(), Cell(r.downloadMBs, 0).c_str(),
                    AggregateCell(r.oneByOne).c_str(), doneTimes.c_str(), AggregateCell(r.atOnce).c_str(),
                    Cell(r.atOnce.longestWait, 2).c_str(), CountCell(r.atOnce.listenOverflows).c_str(),
                    Cell(r.connectionsPerSecond, 0).c_str(), Cell(r.medianMicros, 1).c_str(),
                    Cell(r.p99Micros, 1).c_str(), Cell(r.baselineMiB, 1).c_str(), Cell(r.peakMiB, 1).c_str(),
                    Cell(r.idleCpuPercent, 2).c_str(), Cell(r.processCpuMsPerGB, 0).c_str(),
                    Cell(r.wineserverCpuMsPerGB, 0).c_str());
    }
}

static void PrintRatios(const Results& relay, const Results& forwarder) {
    const double SingleTarget = 0.90, AggregateTarget = 0.90, LatencyTarget = 1.20;
    std::printf("\nRelay / forwarder: upload %s; download %s; 64 streams %s; RTT median %s. "
                "Besides: 64 at once %s, RTT p99 %s, connections/s %s.\n",
                Ratio(relay.uploadMBs, forwarder.uploadMBs, true, SingleTarget).c_str(),
                Ratio(relay.downloadMBs, forwarder.downloadMBs, true, SingleTarget).c_str(),
                Ratio(relay.oneByOne.aggregateMBs, forwarder.oneByOne.aggregateMBs, true, AggregateTarget).c_str(),
                Ratio(relay.medianMicros, forwarder.medianMicros, false, LatencyTarget).c_str(),
                Cell(relay.atOnce.aggregateMBs / forwarder.atOnce.aggregateMBs, 2).c_str(),
                Cell(relay.p99Micros / forwarder.p99Micros, 2).c_str(),
                Cell(relay.connectionsPerSecond / forwarder.connectionsPerSecond, 2).c_str());
}

// The row that carries bytes with the same program: the relay's or the forwarder's.
static CandidateKind PassThroughOf(CandidateKind kind) {
    return kind == ForwarderCandidate || kind == ForwarderTunnelCandidate ? ForwarderCandidate : RelayCandidate;
}

// A ratio against the forwarder, with its verdict where the target applies.
static std::string ForwarderShare(double value, double forwarder, bool judged) {
    const double Target = 0.90;
    if (std::isnan(value) || std::isnan(forwarder) || forwarder <= 0) return "–";
    double ratio = value / forwarder;
    return Cell(ratio, 2) + (judged ? (ratio >= Target ? " (met)" : " (missed)") : "");
}

// The time the handshake adds: the row's figure minus its pass-through's.
static std::string AddedCell(double value, double passThrough, bool judged, double limit) {
    if (std::isnan(value) || std::isnan(passThrough)) return "–";
    double added = value - passThrough;
    return Cell(added, 0) + (judged ? (added < limit ? " (met)" : " (missed)") : "");
}

// The way of the handshake part that a relay row's port is set as.
static PortWay WayOf(CandidateKind kind) {
    return kind == RelayTunnelCandidate       ? TunnelWay
           : kind == RelayProxyCandidate      ? ProxyHttpWay
           : kind == RelayProxySocksCandidate ? ProxySocksWay
                                              : PassThroughWay;
}

// Proxy mode beside the same port carrying bytes and the forwarder, the
// rows with tunnels beside those without. The relay rows' request times
// come from the handshake part when it ran (one relay, the ways in turn),
// which the machine's load skews less than the rows' own runs one after
// the other.
static void PrintProxyTable(const Results results[], const bool ran[], const HandshakeRun& handshake) {
    const CandidateKind rows[] = {RelayCandidate,           RelayTunnelCandidate, RelayProxyCandidate,
                                  RelayProxySocksCandidate, ForwarderCandidate,   ForwarderTunnelCandidate};
    bool anyTunnel = false;
    for (CandidateKind kind : rows) anyTunnel = anyTunnel || (ran[kind] && Tunnels(kind));
    if (!anyTunnel) return;
    Results requests[CandidateKinds];
    for (CandidateKind kind : rows) {
        requests[kind] = results[kind];
        if (!handshake.ran || !StartsRelay(kind)) continue;
        requests[kind].requestMedianMicros = handshake.medianMicros[WayOf(kind)];
        requests[kind].requestP99Micros = handshake.p99Micros[WayOf(kind)];
    }
    const Results& forwarder = results[ForwarderCandidate];
    std::printf("\n| candidate | upload MB/s | upload / forwarder, target ≥ 0.90 | download MB/s | download / forwarder, "
                "target ≥ 0.90 | 64 streams MB/s | 64 streams / forwarder, target ≥ 0.90 | connections/s | "
                "connections/s / pass-through | request median µs | request p99 µs | handshake adds, median µs, "
                "target < %.0f | handshake adds, p99 µs |\n",
                HandshakeLimitMicros);
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (CandidateKind kind : rows) {
        if (!ran[kind]) continue;
        const Results& r = results[kind];
        if (!r.started || r.endedEarly) {
            std::printf("| %s | %s | | | | | | | | | | | |\n", CandidateTitles[kind],
                        r.started ? "ended during its run" : "did not start");
            continue;
        }
        const Results& base = requests[PassThroughOf(kind)];
        const Results& timed = requests[kind];
        bool isBase = kind == PassThroughOf(kind);
        bool relayRow = StartsRelay(kind);
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", CandidateTitles[kind],
                    Cell(r.uploadMBs, 0).c_str(), ForwarderShare(r.uploadMBs, forwarder.uploadMBs, relayRow).c_str(),
                    Cell(r.downloadMBs, 0).c_str(),
                    ForwarderShare(r.downloadMBs, forwarder.downloadMBs, relayRow).c_str(),
                    AggregateCell(r.oneByOne).c_str(),
                    ForwarderShare(r.oneByOne.aggregateMBs, forwarder.oneByOne.aggregateMBs, relayRow).c_str(),
                    Cell(r.connectionsPerSecond, 0).c_str(),
                    isBase ? "–" : Cell(r.connectionsPerSecond / base.connectionsPerSecond, 2).c_str(),
                    Cell(timed.requestMedianMicros, 0).c_str(), Cell(timed.requestP99Micros, 0).c_str(),
                    isBase ? "–"
                           : AddedCell(timed.requestMedianMicros, base.requestMedianMicros, IsProxyMode(kind),
                                       HandshakeLimitMicros)
                                 .c_str(),
                    isBase ? "–" : AddedCell(timed.requestP99Micros, base.requestP99Micros, false, 0).c_str());
    }
    std::printf("\nA request: connect, open the tunnel where the row has one (the client's HTTP CONNECT and its 200), "
                "100 bytes out, 100 bytes back; timed from the connect to the reply's first byte, over the "
                "connections/s run. Handshake adds: the row's figure minus that of the same program carrying bytes "
                "to the plain server (TessaronRelay.exe or plain_forwarder.exe). Ratios to the forwarder carry the "
                "relay's targets.%s\n",
                handshake.ran ? " The relay rows' request times are those of the handshake table below (one relay, "
                                "its port switched between the ways in turn); the forwarder rows' come from their own "
                                "connections/s runs."
                              : "");
}

static void PrintBeforeAfter(const Results& before, const Results& after) {
    std::printf("\nRelay after / before: upload %s, download %s, 64 streams %s, 64 at once %s, connections/s %s, "
                "RTT median %s.\n",
                Cell(after.uploadMBs / before.uploadMBs, 2).c_str(), Cell(after.downloadMBs / before.downloadMBs, 2).c_str(),
                Cell(after.oneByOne.aggregateMBs / before.oneByOne.aggregateMBs, 2).c_str(),
                Cell(after.atOnce.aggregateMBs / before.atOnce.aggregateMBs, 2).c_str(),
                Cell(after.connectionsPerSecond / before.connectionsPerSecond, 2).c_str(),
                Cell(after.medianMicros / before.medianMicros, 2).c_str());
}

static void PrintBurstTargets(const StreamRun& atOnce) {
    bool noOverflow = atOnce.listenOverflows == 0;
    bool shortWait = !std::isnan(atOnce.longestWait) && atOnce.longestWait < 0.5;
    std::printf("\nTessaronRelay.exe, 64 at once: listen overflows %s (target 0: %s), longest wait %s s (target < 0.5 s: "
                "%s).\n",
                CountCell(atOnce.listenOverflows).c_str(), noOverflow ? "met" : "missed",
                Cell(atOnce.longestWait, 2).c_str(), shortWait ? "met" : "missed");
}

static void PrintHeadOfLineTable(const HeadOfLineRun runs[], const bool ran[]) {
    bool any = false;
    for (int k = 0; k < CandidateKinds; ++k) any = any || ran[k];
    if (!any) return;
    std::printf("\n| candidate | clients left waiting on a server that drops connection attempts | clients at once after "
                "the switch | answered within %.0f s | all answered after s | target s | met |\n"
                "|---|---:|---:|---:|---:|---:|:---:|\n",
                HeadOfLineDeadlineSeconds);
    for (int k = 0; k < CandidateKinds; ++k) {
        if (!ran[k]) continue;
        const HeadOfLineRun& run = runs[k];
        bool met = !std::isnan(run.allAnsweredSeconds) && run.allAnsweredSeconds < 0.5;
        std::printf("| %s | %d | %d | %d | %s | < 0.5 | %s |\n", CandidateTitles[k], StaleClients, BurstClients,
                    run.answered, std::isnan(run.allAnsweredSeconds) ? "not all" : Cell(run.allAnsweredSeconds, 3).c_str(),
                    met ? "met" : "missed");
    }
}

static void PrintFailoverTable(const FailoverRuns& runs) {
    std::printf("\n| current server | tries | answered through the candidate | median ms | worst ms | target (worst) ms | met |\n"
                "|---|---:|---:|---:|---:|---:|:---:|\n");
    for (int way = 0; way < FailoverWays; ++way) {
        const FailoverRun& run = runs.ways[way];
        double target = FailoverTargetSeconds[way];
        bool met = !std::isnan(run.worstSeconds) && run.worstSeconds < target;
        std::printf("| %s | %d | %d | %s | %s | < %.0f | %s |\n", FailoverWayTitles[way], run.tries, run.answered,
                    Cell(run.medianSeconds * 1000, 1).c_str(), Cell(run.worstSeconds * 1000, 1).c_str(), target * 1000,
                    met ? "met" : "missed");
    }
    std::printf("\nFail-over: TessaronRelay.exe with the port's fail-over on and the working server as its one "
                "candidate; each try connects, sends 100 bytes and is timed until its 100-byte reply. The relay's "
                "statistics afterwards (open, accepted, bytes up, down, fail-overs, failed attempts): %s.\n",
                runs.statistics.c_str());
}

static void ReportSoak(const char* name, const SoakTotals& totals) {
    std::fprintf(stderr, "  %-9s soak: %lld connections in %.1f s, %lld whole; listen overflows %lld\n", name,
                 totals.Connections(), totals.seconds, totals.ends[SoakWhole], totals.listenOverflows);
}

static void PrintSoakTable(const Results results[], const SoakTotals soaks[], const bool ran[]) {
    std::printf("\n| candidate | seconds | connections | whole | MB sent and echoed back |");
    for (int e = SoakWhole + 1; e < SoakEnds; ++e) std::printf(" %s |", SoakEndTitles[e]);
    std::printf(" lost, target 0 | listen overflows |\n|---|");
    for (int column = 0; column < SoakEnds + 5; ++column) std::printf("---:|");
    std::printf("\n");
    for (int k = 0; k < CandidateKinds; ++k) {
        if (!ran[k] || !results[k].started) continue;
        const SoakTotals& t = soaks[k];
        long long lost = t.Connections() - t.ends[SoakWhole];
        std::printf("| %s | %s | %lld | %lld | %.0f |", CandidateTitles[k], Cell(t.seconds, 1).c_str(), t.Connections(),
                    t.ends[SoakWhole], t.bytes / MegaByte);
        for (int e = SoakWhole + 1; e < SoakEnds; ++e) std::printf(" %lld |", t.ends[e]);
        std::printf(" %lld (%s) | %s |\n", lost, lost == 0 ? "met" : "missed", CountCell(t.listenOverflows).c_str());
    }
    std::printf("\nSoak: %d clients at once, each running one connection after the other: the echo request, 1 byte to "
                "1 MiB of random bytes (uniform) sent while the echo is read and checked, a half-close, the echo's end.\n",
                SoakClients);
}

static std::string CpuModel() {
    std::string text = ReadFileText("/proc/cpuinfo");
    size_t at = text.find("model name");
    if (at == std::string::npos) return "unknown CPU";
    size_t colon = text.find(':', at);
    size_t end = text.find('\n', at);
    if (colon == std::string::npos || colon + 2 > end) return "unknown CPU";
    return text.substr(colon + 2, end - colon - 2);
}

static std::string WineVersion(const std::string& wine) {
    std::string command = "'" + wine + "' --version 2>/dev/null </dev/null";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return "wine: unknown";
    char line[256] = "";
    if (std::fgets(line, sizeof line, output) == nullptr) line[0] = '\0';
    pclose(output);
    std::string version = line;
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
    return version.empty() ? "wine: unknown" : version;
}

static std::string Today() {
    char text[64];
    time_t now = time(nullptr);
    tm utc;
    gmtime_r(&now, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    return text;
}

static std::string SizeText(uint64_t bytes) {
    char text[32];
    if (bytes >= GiB && bytes % GiB == 0) {
        std::snprintf(text, sizeof text, "%llu GiB", (unsigned long long)(bytes / GiB));
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (double)MiB);
    }
    return text;
}

// The 1-minute load average: other work on the machine skews every figure.
static std::string LoadAverage() {
    std::string text = ReadFileText("/proc/loadavg");
    return text.substr(0, text.find(' '));
}

static void PrintMachine(const Options& options, const std::string& loadBefore) {
    utsname system;
    uname(&system);
    const Sizes& s = options.sizes;
    std::printf("\nMachine: %ld cores (nproc), %s, Linux %s, %s. Date: %s. Load average before the run: %s.\n",
                sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(), system.release, WineVersion(options.wine).c_str(),
                Today().c_str(), loadBefore.c_str());
    std::printf("Sizes: %s each way single-stream (median of %d), %d streams × %s, connections for %.1f s, %d round trips "
                "after %d warm-up, idle %.1f s (scale %g).\n",
                SizeText(s.singleBytes).c_str(), SingleRepeats, StreamCount, SizeText(s.streamBytes).c_str(), s.connectSeconds,
                s.pingRounds, s.warmupRounds, s.idleSeconds, options.scale);
}

// ---------------------------------------------------------------- main

static bool CheckWineSetup(const Options& options) {
    if (options.prefix.empty()) {
        std::fprintf(stderr, "WINEPREFIX is not set (source tools/wine-env first)\n");
        return false;
    }
    const char* programs[] = {"TessaronRelay.exe", "bench_manager_host.exe", "plain_forwarder.exe"};
    for (const char* program : programs) {
        std::string path = options.binFolder + "/" + program;
        if (access(path.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "missing %s (build the Windows tree)\n", path.c_str());
            return false;
        }
    }
    if (FindProcess("TessaronRelay.exe", 0, options.prefix) > 0) {
        std::fprintf(stderr, "a TessaronRelay.exe runs already in the prefix; end it first\n");
        return false;
    }
    return true;
}

static bool NeedsWine(const Options& options) {
    for (int k = 0; k < CandidateKinds; ++k) {
        if (options.wanted[k] && RunsUnderWine((CandidateKind)k)) return true;
    }
    return false;
}

static void DropUnavailableRelayBefore(Options* options) {
    if (!options->wanted[RelayBeforeCandidate]) return;
    if (!options->relayBefore.empty() && access(options->relayBefore.c_str(), R_OK) == 0) return;
    options->wanted[RelayBeforeCandidate] = false;
    if (options->relayBeforeAsked) std::fprintf(stderr, "no earlier relay given (--relay-before EXE): its row is left out\n");
}

static void DropUnavailableSocat(Options* options) {
    if (!options->wanted[SocatCandidate] || !options->socat.empty()) return;
    options->wanted[SocatCandidate] = false;
    std::fprintf(stderr, "socat is not on PATH: its row is left out%s\n",
                 options->socatAsked ? "" : " (apt-get install socat adds it)");
}

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        PrintUsage();
        return 2;
    }
    CompleteOptions(&options);
    DropUnavailableSocat(&options);
    DropUnavailableRelayBefore(&options);
    if (NeedsWine(options) && !CheckWineSetup(options)) return 1;

    std::string loadBefore = LoadAverage();
    if (std::atof(loadBefore.c_str()) > BusyLoad)
        std::fprintf(stderr, "the machine is busy (load average %s): the figures will be low\n", loadBefore.c_str());
    std::vector<char> pattern = PatternBuffer(IoBufferSize);
    Upstreams upstreams;
    LoadServer& server = upstreams.plain;
    if (!StartServer(&server, &pattern, std::string()) ||
        !StartServer(&upstreams.tunnelling, &pattern, LoopbackAddress(server.port))) {
        std::fprintf(stderr, "no free port for the upstream servers in %d-%d\n", FirstPort, LastPort);
        return 1;
    }
    pid_t wineserver = NeedsWine(options) ? FindWineserver(options.prefix) : -1;
    if (NeedsWine(options) && wineserver < 0)
        std::fprintf(stderr, "no wineserver found (start it with $WINESERVER -p 60): its CPU is not counted\n");

    Results results[CandidateKinds];
    SoakTotals soaks[CandidateKinds];
    for (int k = 0; k < CandidateKinds; ++k) {
        if (!options.wanted[k] || !(options.parts[ThroughputPart] || options.parts[SoakPart])) continue;
        std::fprintf(stderr, "== %s\n", CandidateTitles[k]);
        RunningCandidate running;
        results[k].started = StartCandidate((CandidateKind)k, options, &upstreams, &running);
        if (results[k].started) {
            if (options.parts[ThroughputPart]) MeasureCandidate(running, options, wineserver, pattern, &results[k]);
            if (options.parts[SoakPart]) {
                MeasureSoak(running.endpoint, options.soakSeconds, options.verbose, &soaks[k]);
                ReportSoak(CandidateNames[k], soaks[k]);
            }
            results[k].endedEarly = running.measured > 0 && !ProcessAlive(running.measured);
            if (results[k].endedEarly) std::fprintf(stderr, "  %s ended during its run\n", CandidateNames[k]);
            StopCandidate(&running);
        } else {
            std::fprintf(stderr, "  %s did not start\n", CandidateNames[k]);
        }
    }

    HandshakeRun handshake;
    if (options.wanted[RelayProxyCandidate] && options.parts[HandshakePart]) {
        std::fprintf(stderr, "== %s: the time a handshake adds\n", CandidateTitles[RelayCandidate]);
        RunningCandidate running;
        if (StartCandidate(RelayProxyCandidate, options, &upstreams, &running)) {
            int block = std::max(MinimumHandshakeBlock, (int)(HandshakeBlock * options.scale));
            MeasureHandshake(running, &upstreams.plain, &upstreams.tunnelling, block, &handshake);
            StopCandidate(&running);
        }
    }

    // Head-of-line and fail-over: each relay started afresh, as a stale
    // connect would otherwise outlast the measurement.
    HeadOfLineRun headOfLine[CandidateKinds];
    bool ranHeadOfLine[CandidateKinds] = {};
    FailoverRuns failover;
    bool ranFailover = false;
    for (int k = 0; k < CandidateKinds; ++k) {
        bool headOfLinePart = options.parts[HeadOfLinePart] && IsRelay((CandidateKind)k);
        bool failoverPart = options.parts[FailoverPart] && k == RelayCandidate;
        if (!options.wanted[k] || !(headOfLinePart || failoverPart)) continue;
        if (headOfLinePart) {
            std::fprintf(stderr, "== %s: head-of-line\n", CandidateTitles[k]);
            RunningCandidate running;
            if (StartCandidate((CandidateKind)k, options, &upstreams, &running)) {
                MeasureHeadOfLine(running, server.port, &headOfLine[k]);
                ranHeadOfLine[k] = true;
                std::fprintf(stderr, "  %d of %d answered, all after %.3f s\n", headOfLine[k].answered, BurstClients,
                             headOfLine[k].allAnsweredSeconds);
                StopCandidate(&running);
            }
        }
        if (failoverPart) {
            std::fprintf(stderr, "== %s: fail-over\n", CandidateTitles[k]);
            RunningCandidate running;
            if (StartCandidate((CandidateKind)k, options, &upstreams, &running)) {
                int tries = std::max(MinimumFailoverTries, (int)(FailoverTries * options.scale));
                MeasureFailover(running, server.port, tries, &failover);
                ranFailover = true;
                StopCandidate(&running);
            }
        }
    }
    ManyRun many[CandidateKinds];
    bool ranMany[CandidateKinds] = {};
    for (int k = 0; k < CandidateKinds; ++k) {
        bool manyPart = IsRelay((CandidateKind)k) || k == RelayProxyCandidate;
        if (!options.wanted[k] || !options.parts[ManyPart] || !manyPart) continue;
        std::fprintf(stderr, "== %s: %d connections at once\n", CandidateTitles[k], ManyConnections);
        RunningCandidate running;
        if (StartCandidate((CandidateKind)k, options, &upstreams, &running)) {
            MeasureMany(running, running.endpoint.tunnelTarget.empty() ? server.port : upstreams.tunnelling.port,
                        &many[k]);
            ranMany[k] = many[k].ran;
            std::fprintf(stderr, "  %d of %d echoed, %d waited, RSS %.1f MiB\n", many[k].echoed, ManyConnections,
                         many[k].waited, many[k].rssMiB);
            StopCandidate(&running);
        }
    }
    StopServer(&upstreams.tunnelling);
    StopServer(&server);

    if (options.parts[ThroughputPart]) {
        PrintTable(results, options.wanted);
        if (options.wanted[RelayCandidate] && options.wanted[ForwarderCandidate])
            PrintRatios(results[RelayCandidate], results[ForwarderCandidate]);
        if (options.wanted[RelayCandidate] && options.wanted[RelayBeforeCandidate])
            PrintBeforeAfter(results[RelayBeforeCandidate], results[RelayCandidate]);
        if (options.wanted[RelayCandidate] && results[RelayCandidate].started)
            PrintBurstTargets(results[RelayCandidate].atOnce);
        PrintProxyTable(results, options.wanted, handshake);
    }
    if (options.parts[SoakPart]) PrintSoakTable(results, soaks, options.wanted);
    if (handshake.ran) PrintHandshakeTable(handshake);
    PrintHeadOfLineTable(headOfLine, ranHeadOfLine);
    if (ranFailover) PrintFailoverTable(failover);
    bool anyMany = false;
    for (bool ranOne : ranMany) anyMany = anyMany || ranOne;
    if (anyMany) PrintManyTable(many, ranMany);
    PrintMachine(options, loadBefore);
    return 0;
}
