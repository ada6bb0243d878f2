// The health checks of the real Tessaron.exe, under wine: 16 running ports
// with fail-over on, each with 8 candidates in a category of its own (144
// HTTP proxies served by this program on 127.0.0.1). Measures the manager's
// and the wineserver's CPU while the 16 ports are idle (no check runs) and
// while they are in use (a connection through each port every second, the
// checks every CheckIntervalSeconds), the window's longest answer meanwhile,
// and the time from a candidate's death to its Dead mark and from its return
// to its Alive mark. Prints the tables, each figure beside its limit.
#define FD_SETSIZE 1024
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "linux_proc.h"
#include "window_timing.h"
#include "manager/resources/resource_ids.h"
#include "tests/support/private_documents.h"
#include "tests/support/programs.h"

static const int PortCount = 16;
static const int ServersPerPort = 9;  // the current server and 8 candidates
// 16 ports × 9 = 144 proxies, all on 127.0.0.1.
static const int ServerCount = PortCount * ServersPerPort;
// The three testing values are written into the settings' "testing" section by WriteFiles. They
// also set the Dead and Alive limits in the results table.
static const int CheckIntervalSeconds = 8;
static const int CheckRetrySeconds = 4;
static const int TestTimeoutSeconds = 5;
// Length of the busy span. IdleMs below is the length of both the idle span and the span that
// measures the wineserver alone.
static const DWORD MeasureMs = 30000;
static const DWORD IdleMs = 10000;
// The manager's window is searched for every 50 ms up to this limit.
static const DWORD StartLimitMs = 60000;
static const double AnswerLimitMs = 100;
static const double CpuLimitPercent = 1;
static const int DeathRuns = 3;
static const char* const ManagerWindowTitle = "Tessaron 1.05";
// The body is the two bytes "ok", which matches its Content-Length of 2.
static const char* const ProxyReply = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

// ---- the proxies: one thread, one select over every listener and connection ----

struct BenchProxy {
    // INVALID_SOCKET while the proxy is dead. port is set once, from the system's pick at start,
    // and reused on each reopen so the address in the files stays valid.
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    volatile LONG wantAlive = 1;  // the benchmark's wish; the thread follows it
    // Incremented by the serving thread with InterlockedIncrement and summed by main through
    // AcceptedInAll.
    volatile LONG accepted = 0;
};

// request collects the received bytes until a blank line appears.
struct OpenConnection {
    SOCKET socket;
    std::string request;
};

// Indexed by server number; port p owns servers p * 9 to p * 9 + 8.
static BenchProxy proxies[ServerCount];
static volatile LONG stopProxies = 0;

// Binds a loopback listener on the given port, or on any free one when port is 0. It reports the
// bound port through getsockname. On a failed bind or listen it returns INVALID_SOCKET and leaves
// *bound unchanged. SO_REUSEADDR lets a returning proxy bind its old port again.
static SOCKET Listen(int port, int* bound) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL reuse = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, (const char*)&reuse, sizeof reuse);
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = htons((u_short)port);
    if (bind(listener, (sockaddr*)&where, sizeof where) != 0 || listen(listener, 64) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    int length = sizeof where;
    getsockname(listener, (sockaddr*)&where, &length);
    *bound = ntohs(where.sin_port);
    return listener;
}

// Each pass first follows every proxy's wish: it closes the listener of one told to die, so new
// connections are refused, and reopens one told to return on its old port. It then waits in one
// select over all listeners and open connections.
static DWORD WINAPI ServeProxies(void*) {
    std::vector<OpenConnection> open;
    char buffer[2048];
    while (!stopProxies) {
        for (BenchProxy& proxy : proxies) {
            if (!proxy.wantAlive && proxy.listener != INVALID_SOCKET) {
                closesocket(proxy.listener);
                proxy.listener = INVALID_SOCKET;
            } else if (proxy.wantAlive && proxy.listener == INVALID_SOCKET) {
                int bound = 0;
                proxy.listener = Listen(proxy.port, &bound);
            }
        }
        fd_set readable;
        FD_ZERO(&readable);
        for (BenchProxy& proxy : proxies)
            if (proxy.listener != INVALID_SOCKET) FD_SET(proxy.listener, &readable);
        for (OpenConnection& connection : open)
            if (readable.fd_count < FD_SETSIZE) FD_SET(connection.socket, &readable);
        // A wish to die or return is followed within a quarter of a second.
        timeval wait = {0, 250000};
        // A timeout or error goes straight back to following the wishes.
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        for (BenchProxy& proxy : proxies) {
            if (proxy.listener == INVALID_SOCKET || !FD_ISSET(proxy.listener, &readable)) continue;
            // Each listener found readable accepts one connection per pass.
            SOCKET connection = accept(proxy.listener, nullptr, nullptr);
            if (connection == INVALID_SOCKET) continue;
            InterlockedIncrement(&proxy.accepted);
            open.push_back(OpenConnection{connection, std::string()});
        }
        // i advances only when the connection is kept, because erase shifts the later ones down.
        for (size_t i = 0; i < open.size();) {
            OpenConnection& connection = open[i];
            bool done = false;
            if (FD_ISSET(connection.socket, &readable)) {
                int received = recv(connection.socket, buffer, sizeof buffer, 0);
                // A read of 0 or an error ends the connection. Any request holding a blank line
                // gets the fixed reply and is closed, whatever it asked for.
                if (received <= 0) done = true;
                else connection.request.append(buffer, (size_t)received);
                if (connection.request.find("\n\n") != std::string::npos ||
                    connection.request.find("\r\n\r\n") != std::string::npos) {
                    send(connection.socket, ProxyReply, (int)strlen(ProxyReply), 0);
                    done = true;
                }
            }
            if (done) {
                closesocket(connection.socket);
                open.erase(open.begin() + (long)i);
            } else {
                ++i;
            }
        }
    }
    // Connections still open when the thread stops are closed here.
    for (OpenConnection& connection : open) closesocket(connection.socket);
    return 0;
}

// The sum covers both the client connections relayed by the manager and the manager's own checks;
// main tells them apart using clientAnswers.
static int AcceptedInAll() {
    int all = 0;
    for (BenchProxy& proxy : proxies) all += (int)proxy.accepted;
    return all;
}

// ---- the ports' applications: a connection through each port every second ----

static int portNumbers[PortCount];
// Starts at 1 so that RunClients loops only once main clears it, just before creating the thread.
static volatile LONG stopClients = 1;
// Counts the client connections that received at least one byte back.
static volatile LONG clientAnswers = 0;

// Each round makes one connection through each of the 16 relay ports, sending a proxy-form HTTP
// GET. Rounds start every 1000 ms: a 300 ms round sleeps 700 ms, and a round over 1000 ms starts
// the next one at once.
static DWORD WINAPI RunClients(void*) {
    while (!stopClients) {
        DWORD start = GetTickCount();
        for (int port : portNumbers) {
            SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            // A 3 s receive timeout caps how long a port without an answer can hold up the round.
            DWORD limit = 3000;
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, (const char*)&limit, sizeof limit);
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons((u_short)port);
            if (connect(client, (sockaddr*)&to, sizeof to) == 0) {
                const char request[] = "GET http://site.example/ HTTP/1.0\r\n\r\n";
                send(client, request, (int)sizeof request - 1, 0);
                char reply[64];
                if (recv(client, reply, sizeof reply, 0) > 0) InterlockedIncrement(&clientAnswers);
            }
            closesocket(client);
        }
        DWORD spent = GetTickCount() - start;
        if (spent < 1000) Sleep(1000 - spent);
    }
    return 0;
}

// ---- the manager's window, read from this process ----

static std::string RemoteCell(HANDLE process, HWND list, int row, int column) {
    // The list view writes the cell text through pszText, which must be an address in the
    // manager's process. The LVITEMA goes at the start of one 4096-byte block there, and the text
    // buffer at offset 512 within the same block.
    const int textOffset = 512, textSize = 256;
    BYTE* memory = (BYTE*)VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // An empty string never matches a status, so WaitForStatus keeps polling.
    if (memory == nullptr) return "";
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = (LPSTR)(memory + textOffset);
    item.cchTextMax = textSize;
    WriteProcessMemory(process, memory, &item, sizeof item, nullptr);
    SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)memory);
    char text[textSize] = "";
    // At most 255 bytes are read, so the last byte of the zero-filled buffer ends the string.
    ReadProcessMemory(process, memory + textOffset, text, sizeof text - 1, nullptr);
    VirtualFreeEx(process, memory, 0, MEM_RELEASE);
    return text;
}

// A control with the same id that is hidden is passed over. Returning FALSE ends the enumeration
// at the first match.
static BOOL CALLBACK FindShownServerList(HWND child, LPARAM argument) {
    if (GetDlgCtrlID(child) == IDC_SERVER_LIST && (GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) {
        *(HWND*)argument = child;
        return FALSE;
    }
    return TRUE;
}

// Milliseconds until the status cell of the row reads the text; -1 when it
// did not within the limit.
static double WaitForStatus(HANDLE process, HWND list, int row, const char* status, DWORD limit) {
    // Polls column 2, the status, every 20 ms, so results are coarse by about 20 ms plus the time
    // of each remote read.
    double start = NowMs();
    while (NowMs() - start < limit) {
        if (RemoteCell(process, list, row, 2) == status) return NowMs() - start;
        Sleep(20);
    }
    return -1;
}

// The window's answer to a message, every 20 ms over the time: each in ms.
static std::vector<double> WindowAnswers(HWND window, DWORD milliseconds) {
    // WM_NULL is sent synchronously, so each sample is how long the window's thread takes to reach
    // its messages. The time is recorded whether or not the call succeeded, capped by the 5000 ms
    // timeout.
    std::vector<double> answers;
    double start = NowMs();
    while (NowMs() - start < milliseconds) {
        double sent = NowMs();
        DWORD_PTR result = 0;
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
        answers.push_back(NowMs() - sent);
        Sleep(20);
    }
    return answers;
}

// measured stays false when a process is not found or a tick read fails; the percentages then stay
// 0.
struct CpuUse {
    bool measured = false;
    double manager = 0;
    double wineserver = 0;
};

// CPU ticks become milliseconds and are divided by the wall time. At 100 ticks a second, 100 ticks
// over 10,000 ms give 10 %.
static double TicksPercent(long long before, long long after, double spentMs) {
    return 100.0 * ((double)(after - before) * 1000.0 / LinuxTicksPerSecond) / spentMs;
}

static CpuUse MeasureCpu(DWORD milliseconds, std::vector<double>* answers, HWND window) {
    CpuUse use;
    // LinuxPidOf gives 0 when no process of that name is found.
    int manager = LinuxPidOf("Tessaron.exe");
    int server = LinuxPidOf("wineserver");
    if (manager == 0 || server == 0) return use;
    long long managerBefore = LinuxProcessTicks(manager), serverBefore = LinuxProcessTicks(server);
    double start = NowMs();
    // With answers, the measuring span is filled by window probes; without, it is a plain sleep.
    // The span itself is measured either way.
    if (answers != nullptr) *answers = WindowAnswers(window, milliseconds);
    else Sleep(milliseconds);
    double spent = NowMs() - start;
    long long managerAfter = LinuxProcessTicks(manager), serverAfter = LinuxProcessTicks(server);
    // A negative tick count marks a failed read.
    if (managerBefore < 0 || managerAfter < 0 || serverBefore < 0 || serverAfter < 0) return use;
    use.measured = true;
    use.manager = TicksPercent(managerBefore, managerAfter, spent);
    use.wineserver = TicksPercent(serverBefore, serverAfter, spent);
    return use;
}

// ---- the files ----

static std::string Address(int server) { return "127.0.0.1:" + std::to_string(proxies[server].port); }

// Port p's servers are p * 9 to p * 9 + 8, the first its current one; port
// 0's stand in My Proxy Servers (slot 16, shown at start), the others' in
// user categories 0 to 14.
static bool WriteFiles(const PrivateDocuments& documents) {
    std::string settingsPath = documents.Settings();
    const char* settings = settingsPath.c_str();
    // autorun 0, with each port's status 1 and failover 1. Each port's server is the first of its
    // nine proxies.
    WritePrivateProfileStringA("main", "autorun", "0", settings);
    WritePrivateProfileStringA("main", "ports_count", std::to_string(PortCount).c_str(), settings);
    for (int p = 0; p < PortCount; ++p) {
        std::string section = "port" + std::to_string(p);
        WritePrivateProfileStringA(section.c_str(), "name", ("Bench " + std::to_string(p)).c_str(), settings);
        WritePrivateProfileStringA(section.c_str(), "port", std::to_string(portNumbers[p]).c_str(), settings);
        WritePrivateProfileStringA(section.c_str(), "status", "1", settings);
        WritePrivateProfileStringA(section.c_str(), "server", Address(p * ServersPerPort).c_str(), settings);
        WritePrivateProfileStringA(section.c_str(), "failover", "1", settings);
        // Categories cat0 to cat14 are named Group 1 to Group 15, for ports 1 to 15.
        if (p > 0)
            WritePrivateProfileStringA("categories", ("cat" + std::to_string(p - 1)).c_str(),
                                       ("Group " + std::to_string(p)).c_str(), settings);
    }
    WritePrivateProfileStringA("testing", "checkinterval", std::to_string(CheckIntervalSeconds).c_str(), settings);
    WritePrivateProfileStringA("testing", "checkretry", std::to_string(CheckRetrySeconds).c_str(), settings);
    WritePrivateProfileStringA("testing", "timeout", std::to_string(TestTimeoutSeconds).c_str(), settings);
    // Calling with all three values null flushes the cached profile to the file.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, settings);
    std::string catalogue;
    for (int server = 0; server < ServerCount; ++server) {
        int port = server / ServersPerPort;
        int slot = port == 0 ? 16 : port - 1;
        catalogue += Address(server) + ";0;2;;;" + std::to_string(slot) + "\r\n";
    }
    HANDLE file = CreateFileA(documents.Catalogue().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, catalogue.data(), (DWORD)catalogue.size(), &written, nullptr);
    CloseHandle(file);
    // Succeeds only if every byte of the catalogue was written.
    return written == catalogue.size();
}

// Takes a port the system reports unused, then closes it so the manager's relay can listen there.
static int FreePort() {
    int bound = 0;
    SOCKET probe = Listen(0, &bound);
    closesocket(probe);
    return bound;
}

// Gives the text for the last column of each results row.
static const char* Verdict(bool met) { return met ? "met" : "missed"; }

int main() {
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    // Reads Linux's /proc through wine's Z: drive and keeps only the first line.
    std::string load = ReadLinuxFile("Z:\\proc\\loadavg", 256);
    load = load.substr(0, load.find('\n'));
    // Proxies bind before the files are written, because the files name their ports.
    for (BenchProxy& proxy : proxies) proxy.listener = Listen(0, &proxy.port);
    for (int& port : portNumbers) port = FreePort();
    HANDLE serving = CreateThread(nullptr, 0, ServeProxies, nullptr, 0, nullptr);

    // The wineserver serving this program's servers alone, for comparison.
    double serverAlone = -1;
    {
        // The wineserver is measured for IdleMs with only this program running. The figure stays
        // -1 when its process is not found or a tick read fails.
        int server = LinuxPidOf("wineserver");
        long long before = LinuxProcessTicks(server);
        double start = NowMs();
        Sleep(IdleMs);
        long long after = LinuxProcessTicks(server);
        if (server != 0 && before >= 0 && after >= 0) serverAlone = TicksPercent(before, after, NowMs() - start);
    }

    PrivateDocuments documents;
    // After a successful redirect, each later exit path restores the documents folder.
    if (!documents.Redirect("tessaron-check-bench", true) || !WriteFiles(documents)) {
        std::fprintf(stderr, "cannot prepare the documents folder\n");
        return 1;
    }
    PROCESS_INFORMATION manager = {};
    if (!StartProgram("Tessaron.exe", "", &manager)) {
        std::fprintf(stderr, "cannot start Tessaron.exe\n");
        documents.Restore();
        return 1;
    }
    HWND window = nullptr;
    double started = NowMs();
    while (window == nullptr && NowMs() - started < StartLimitMs) {
        window = FindProcessWindow(manager.dwProcessId, ManagerWindowTitle, true);
        Sleep(50);
    }
    HWND list = nullptr;
    if (window != nullptr) EnumChildWindows(window, FindShownServerList, (LPARAM)&list);
    if (window == nullptr || list == nullptr) {
        std::fprintf(stderr, "no manager window\n");
        TerminateProcess(manager.hProcess, 1);
        documents.Restore();
        return 1;
    }
    // A fixed wait; nothing checks that the relays have started.
    Sleep(3000);  // the relays start

    // No clients run yet, so every connection accepted in this span is a health check.
    int acceptedBefore = AcceptedInAll();
    CpuUse idle = MeasureCpu(IdleMs, nullptr, window);
    int checkedIdle = AcceptedInAll() - acceptedBefore;

    stopClients = 0;
    HANDLE clients = CreateThread(nullptr, 0, RunClients, nullptr, 0, nullptr);
    // The 2 s wait lets the first client rounds and checks begin before the busy span is measured.
    Sleep(2000);  // the first use noted, the first checks under way
    acceptedBefore = AcceptedInAll();
    LONG answersBefore = clientAnswers;
    std::vector<double> answers;
    CpuUse busy = MeasureCpu(MeasureMs, &answers, window);
    int connections = AcceptedInAll() - acceptedBefore;
    // Each client answer is taken as one proxy connection, and the rest are checks. 500
    // connections with 480 answers give 20 checks.
    int checks = connections - (int)(clientAnswers - answersBefore);

    // A candidate of port 0 dies, and comes back once it is marked Dead.
    std::vector<double> deadMs, aliveMs;
    for (int run = 0; run < DeathRuns; ++run) {
        int server = 1 + run;  // rows 1 to 3 of My Proxy Servers
        // The serving thread closes the listener within about a quarter second. Both waits are
        // timed from the wish, with a limit of 120 s each.
        InterlockedExchange(&proxies[server].wantAlive, 0);
        deadMs.push_back(WaitForStatus(manager.hProcess, list, server, "Dead", 120000));
        InterlockedExchange(&proxies[server].wantAlive, 1);
        aliveMs.push_back(WaitForStatus(manager.hProcess, list, server, "Alive", 120000));
    }

    // Clients stop first, then the manager is asked to exit through its Exit command and is killed
    // after 10 s. The proxies stop only once the manager is gone.
    stopClients = 1;
    WaitForSingleObject(clients, INFINITE);
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
    if (WaitForSingleObject(manager.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(manager.hProcess, 1);
    stopProxies = 1;
    WaitForSingleObject(serving, INFINITE);
    documents.Restore();

    std::printf("Health checks: %d ports with fail-over on, %d candidates each; checkinterval=%d, checkretry=%d, "
                "timeout=%d; load average before: %s\n\n",
                PortCount, ServersPerPort - 1, CheckIntervalSeconds, CheckRetrySeconds, TestTimeoutSeconds,
                load.c_str());
    std::printf("| while | window's answer, median ms | worst ms | limit ms | |\n|---|---:|---:|---:|:---:|\n");
    std::printf("| 16 ports in use, %d checks and %d connections in %.0f s | %.1f | %.1f | %.0f | %s |\n\n", checks,
                connections - checks, MeasureMs / 1000.0, Median(answers), Worst(answers), AnswerLimitMs,
                Verdict(Worst(answers) < AnswerLimitMs));
    std::printf("| CPU over the time, %% of one core | Tessaron.exe | wineserver | limit | |\n|---|---:|---:|---:|:---:|\n");
    // Shows "-" instead of a verdict when the idle CPU could not be measured.
    std::printf("| 16 idle ports, %.0f s (%d checks) | %.2f | %.2f | %.0f %% | %s |\n", IdleMs / 1000.0, checkedIdle,
                idle.manager, idle.wineserver, CpuLimitPercent,
                idle.measured ? Verdict(idle.manager < CpuLimitPercent && idle.wineserver < CpuLimitPercent) : "-");
    std::printf("| 16 ports in use, %.0f s | %.2f | %.2f | - | - |\n", MeasureMs / 1000.0, busy.manager,
                busy.wineserver);
    std::printf("| for comparison: this program's servers alone, before the manager | - | %.2f | - | - |\n\n",
                serverAlone);
    // (8 + 4) × 1000 + 2000 = 14,000 ms. The Alive limit on the next line is 2 × 4 × 1000 + 2000 =
    // 10,000 ms.
    double deadLimit = (CheckIntervalSeconds + CheckRetrySeconds) * 1000.0 + 2000;
    double aliveLimit = 2 * CheckRetrySeconds * 1000.0 + 2000;
    std::printf("| candidate | death → Dead mark, ms | limit ms | return → Alive mark, ms | limit ms | |\n"
                "|---|---:|---:|---:|---:|:---:|\n");
    // A run is met only when both waits succeeded (neither is -1) and each is under its limit.
    for (int run = 0; run < DeathRuns; ++run)
        std::printf("| %d | %.0f | %.0f | %.0f | %.0f | %s |\n", run + 1, deadMs[run], deadLimit, aliveMs[run],
                    aliveLimit,
                    Verdict(deadMs[run] >= 0 && deadMs[run] < deadLimit && aliveMs[run] >= 0 &&
                            aliveMs[run] < aliveLimit));
    // The exit code is 0 whatever the verdicts.
    return 0;
}
