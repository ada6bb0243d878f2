// "Test Server" in the real main window, under wine, over the fake proxy
// servers of probe_farm (probe_farm_layout.h), which must be running
// (tools/run-bench starts it). Prints these tables:
// - the rate: at 8 and 64 probes with answers after 50 ms, at 256 and 512
//   with answers after 500 ms, the verdicts per second against what the
//   probes allow (probes / answer delay), median of 3 runs, beside the
//   share of time every slot is busy while servers wait and the CPU time of
//   this process and of the wineserver;
// - the rate with logins: 1,000 SOCKS 5 servers that demand a login, the
//   right login and a wrong password in turn, at 64 probes, the login
//   answered 50 ms after the connection (the method at once): verdicts per
//   second against the same limit, beside 1,000 answering servers without a
//   login run in turn with them (3 runs each);
// - downloaded lists: 10,000 servers at 512 probes and a time-out of 10 s,
//   and 1,000 at the defaults (8 probes, 30 s): the time from the command to
//   the dialog's "Testing N of N servers" against the ideal, the longest
//   time the window took to answer a message meanwhile, and the time from
//   Close to the Dead rows moved;
// - the cost of each kind of step a probe takes, measured here.
//
// The command runs as a user gives it: WM_COMMAND IDM_TEST_SERVER to the
// main window, whose modal dialog runs until a watcher thread has seen the
// last verdict and sends it IDCANCEL. A sampler thread reads the number of
// armed probe slots meanwhile, a pinger thread sends the window WM_NULL.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "linux_proc.h"
#include "manager/catalogue/catalogue_texts.h"
#include "manager/catalogue/server_texts.h"
#include "manager/resources/resource_ids.h"
#include "manager/testing/probe_engine_seams_win32.h"
#include "manager/testing/probe_rules.h"
#include "manager/window/main_window_win32.h"
#include "manager/window/window_thread_win32.h"
#include "probe_farm_layout.h"
#include "window_timing.h"

static const int Runs = 3;

// The rate series: answering servers only (alive and dead in turn).
struct RateSeries {
    int probes;
    int servers;
    int answerDelayMs;
    double target;  // verdicts per second against probes / answer delay
};
static const RateSeries RateSeriesTable[] = {
    {8, 800, 50, 0.90}, {64, 5000, 50, 0.90}, {256, 5000, 500, 0.85}, {512, 5000, 500, 0.85}};
// The login series: the login servers (the right login and a wrong password
// in turn), and as many answering servers without a login, their runs in
// turn so that both meet the same load.
struct LoginSeries {
    const char* servers;
    FarmSet set;
    int probes;
    int count;
    int answerDelayMs;
    double target;
};
static const LoginSeries LoginSeriesTable[] = {
    {"Http without a login (answering)", FarmAnsweringSet, 64, FarmLoginCount, 50, 0.90},
    {"Socks with a login (login servers)", FarmLoginSet, 64, FarmLoginCount, 50, 0.90}};
static const int RateTimeoutSeconds = 30;

// The list series: the list's mix (20 % alive, 10 % dead, 10 % refusing,
// 60 % silent) in "New", as a download leaves it; one run each.
struct ListSeries {
    int probes;
    int timeoutSeconds;
    int servers;
};
static const ListSeries ListSeriesTable[] = {{512, 10, FarmListCount}, {8, 30, 1000}};
static const int ListAnswerDelayMs = 200;
static const double ListTarget = 1.2;          // × the ideal
static const double AnswerLimitMs = 100;       // the window's longest answer
static const double ListCloseLimitMs = 1000;

static const DWORD RateVerdictPollMs = 2;
static const DWORD ListPollMs = 20;
static const DWORD RateSampleMs = 1;
static const DWORD ListSampleMs = 10;
static const DWORD PingEveryMs = 10;
static const double GiveUpMs = 3 * 3600 * 1000.0;
static const double BusyTarget = 0.90;
static const double CloseLimitMs = 1000;
static const int CloseServerCount = 30000;
static const int CostRepeats = 500;
static const WORD WinsockVersion = MAKEWORD(2, 2);
static const char TestingDialogTitle[] = "Testing Servers";
// Without a window manager (a bare Xvfb) wine waits up to 2 s for one
// whenever a managed window is hidden, as the dialog is at its closing;
// tools/run-bench makes this program's windows unmanaged.
static const char ProgramX11Key[] = "Software\\Wine\\AppDefaults\\probe_bench.exe\\X11 Driver";

// ---- the farm's control connection ----

static SOCKET farmControl = INVALID_SOCKET;

static bool ConnectFarm() {
    farmControl = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(FarmPort);
    to.sin_addr.s_addr = inet_addr(FarmControlHost);
    return farmControl != INVALID_SOCKET && connect(farmControl, (const sockaddr*)&to, sizeof to) == 0;
}

static std::string FarmCommand(const std::string& command) {
    std::string line = command + "\n", reply;
    send(farmControl, line.data(), (int)line.size(), 0);
    char c = 0;
    while (recv(farmControl, &c, 1, 0) == 1 && c != '\n') reply.push_back(c);
    return reply;
}

static FarmStats ReadFarmStats() {
    FarmStats stats = {};
    std::string line = FarmCommand("stats");
    std::sscanf(line.c_str(), FarmStatsFormat, &stats.accepted[FarmAlive], &stats.accepted[FarmDead],
                &stats.accepted[FarmRefusing], &stats.accepted[FarmSilent], &stats.accepted[FarmSocksLogin],
                &stats.replied, &stats.loggedIn, &stats.closedBeforeReply, &stats.mostOpen,
                &stats.latenessMedianUs, &stats.latenessWorstUs, &stats.cpuMs);
    return stats;
}

// ---- the servers of a run ----

static std::string FarmAddress(FarmSet set, int server) {
    char host[32];
    FarmHost(set, server, host, sizeof host);
    return std::string(host) + ":" + std::to_string(FarmPort);
}

// The farm server of an address: its kind, FarmRefusing for others.
static FarmKind FarmKindOfAddress(const std::string& address) {
    int net = 0;
    unsigned third = 0, fourth = 0, port = 0;
    if (std::sscanf(address.c_str(), "127.%d.%u.%u:%u", &net, &third, &fourth, &port) != 4 || third == 0 ||
        fourth == 0 || (net != FarmListNet && net != FarmAnsweringNet && net != FarmLoginNet))
        return FarmRefusing;
    FarmSet set = net == FarmListNet ? FarmListSet : net == FarmAnsweringNet ? FarmAnsweringSet : FarmLoginSet;
    int server = (int)(third - 1) * FarmServersPerSubnet + (int)fourth - 1;
    return server < FarmCount(set) ? FarmKindOf(set, server) : FarmRefusing;
}

struct Expected {
    int servers = 0;
    int alive = 0;
    int loginRefused = 0;
    int kinds[FarmKindCount] = {};
};

// The set's servers: Http for the list and the answering servers, Socks
// with the right login and a wrong password in turn for the login servers.
static std::vector<ProxyServer> FarmServers(FarmSet set, int count, Expected* expected) {
    std::vector<ProxyServer> servers;
    for (int server = 0; server < count; ++server) {
        FarmKind kind = FarmKindOf(set, server);
        bool login = kind == FarmSocksLogin, rightLogin = login && server % 2 == 0;
        servers.push_back(ServerOf(FarmAddress(set, server), login ? Socks : Http, StatusUntested));
        if (login) servers.back().login = ServerLogin{FarmUserName, rightLogin ? FarmPassword : "wrong"};
        expected->servers += 1;
        expected->alive += kind == FarmAlive || rightLogin;
        expected->loginRefused += login && !rightLogin;
        expected->kinds[kind] += 1;
    }
    return servers;
}

// The closing's category: one alive farm server first, then servers that
// are never contacted, every second one Dead.
static std::vector<ProxyServer> CloseServers(Expected* expected) {
    std::vector<ProxyServer> servers;
    servers.reserve(CloseServerCount);
    servers.push_back(ServerOf(FarmAddress(FarmAnsweringSet, 0), Http, StatusUntested));
    char address[64];
    for (int i = 1; i < CloseServerCount; ++i) {
        std::snprintf(address, sizeof address, "10.%d.%d.%d:%d", (i >> 16) & 255, (i >> 8) & 255, i & 255,
                      1024 + i % 60000);
        servers.push_back(ServerOf(address, Http, i % 2 == 1 ? StatusDead : StatusUntested));
    }
    expected->servers = 1;
    expected->alive = 1;
    expected->kinds[FarmAlive] = 1;
    return servers;
}

// ---- CPU time ----

static double FileTimeMs(const FILETIME& time) {
    return (double)(((ULONGLONG)time.dwHighDateTime << 32) | time.dwLowDateTime) / 1e4;
}

static double ProcessCpuMs() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    return FileTimeMs(kernel) + FileTimeMs(user);
}

static double ThreadCpuMs(HANDLE thread) {
    FILETIME created, ended, kernel, user;
    if (thread == nullptr || !GetThreadTimes(thread, &created, &ended, &kernel, &user)) return 0;
    return FileTimeMs(kernel) + FileTimeMs(user);
}

struct CpuMark {
    double wallMs;
    double processMs;
    double helpersMs;  // the sampler, the watcher and the pinger: the benchmark's own
    long long wineserverNs;
};

// ---- one run ----

struct Sample {
    double ms;
    int armed;
};

enum HelperThread { SamplerThread, WatcherThread, PingerThread, HelperCount };

struct RunPlan {
    int slot;  // the category tested
    int probes;
    int timeoutSeconds;
    UINT tickMs;
    DWORD sampleMs;
    DWORD pollMs;
    bool waitForText;  // also until the dialog shows every verdict
};

struct Observation {
    MainWindow* main;
    DWORD windowThread;
    RunPlan plan;
    int expected;
    HANDLE threads[HelperCount];
    std::atomic<int> stop{0};
    std::atomic<int> closing{0};
    std::vector<Sample> samples;  // the sampler's
    int wineserver;
    // The pinger's: the longest answer that ended before the closing.
    double longestAnswerMs = 0;
    // The watcher's.
    double batchEndMs = 0;  // the batch thread ended: every server's probe had started
    double lastVerdictMs = 0;
    double textShownMs = 0;  // the dialog read "Testing N of N servers"
    double closeSentMs = 0;
    int tested = 0, alive = 0, dead = 0, loginRefused = 0;
    std::vector<int> delays;  // the rows' delay column, where one was written
    int answersTimedOut = 0;  // servers that answered, judged by the time-out
    CpuMark end = {};
};

static CpuMark MarkCpu(Observation* observation) {
    CpuMark mark;
    mark.wallMs = NowMs();
    mark.processMs = ProcessCpuMs();
    mark.helpersMs = 0;
    for (HANDLE thread : observation->threads) mark.helpersMs += ThreadCpuMs(thread);
    mark.wineserverNs = observation->wineserver > 0 ? LinuxMainThreadRunNs(observation->wineserver) : -1;
    return mark;
}

static DWORD WINAPI SampleSlots(void* argument) {
    Observation* observation = (Observation*)argument;
    ProbeEngine* engine = observation->main->workers.probeEngine;
    while (!observation->stop) {
        observation->samples.push_back(Sample{NowMs(), ArmedProbeCount(engine)});
        Sleep(observation->plan.sampleMs);
    }
    return 0;
}

// WM_NULL to the main window, again and again: how long the window thread
// takes to answer a message while the run goes on.
static DWORD WINAPI PingWindow(void* argument) {
    Observation* observation = (Observation*)argument;
    HWND window = observation->main->views.window;
    while (!observation->stop && !observation->closing) {
        double start = NowMs();
        DWORD_PTR result = 0;
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
        double end = NowMs();
        if (!observation->closing) observation->longestAnswerMs = std::max(observation->longestAnswerMs, end - start);
        Sleep(PingEveryMs);
    }
    return 0;
}

struct DialogSearch {
    HWND owner;
    HWND found;
};

static BOOL CALLBACK FindTestingDialog(HWND window, LPARAM argument) {
    DialogSearch* search = (DialogSearch*)argument;
    char title[64] = "";
    // Not GetWindowText: that would send a message to the busy window thread.
    WCHAR wide[64] = L"";
    InternalGetWindowText(window, wide, 64);
    WideCharToMultiByte(CP_ACP, 0, wide, -1, title, sizeof title, nullptr, nullptr);
    if (window != search->owner && lstrcmpA(title, TestingDialogTitle) == 0) search->found = window;
    return search->found == nullptr;
}

struct BatchThreadCopy {
    HWND dialog;
    HANDLE thread;
    int open;  // the dialog holds its run
};

static void CopyBatchThread(void* argument) {
    BatchThreadCopy* copy = (BatchThreadCopy*)argument;
    TestingDialog* testing = (TestingDialog*)GetWindowLongPtrA(copy->dialog, DWLP_USER);
    copy->open = testing != nullptr && testing->batch.thread != nullptr;
    if (copy->open)
        DuplicateHandle(GetCurrentProcess(), testing->batch.thread, GetCurrentProcess(), &copy->thread, SYNCHRONIZE,
                        FALSE, 0);
}

static void ReadProgress(void* argument) {
    Observation* observation = (Observation*)argument;
    const TestRun& run = observation->main->models.testRun;
    observation->tested = run.tested;
    observation->alive = run.alive;
    observation->dead = run.dead;
    observation->loginRefused = run.loginRefused;
}

// Before the closing moves the dead rows (and empties their delays).
static void ReadVerdictRows(void* argument) {
    Observation* observation = (Observation*)argument;
    const TestRun& run = observation->main->models.testRun;
    const ServerList& list = run.catalogue->lists[run.slot];
    for (const ProbeTarget& target : run.targets) {
        const ProxyServer& server = list.Row(target.row);
        if (server.delay != NoDelay) observation->delays.push_back(server.delay);
        FarmKind kind = FarmKindOfAddress(server.address);
        bool answers = kind == FarmAlive || kind == FarmDead || kind == FarmSocksLogin;
        if (answers && server.delay == NoDelay) observation->answersTimedOut += 1;
    }
}

static void WaitForBatchEnd(Observation* observation, HANDLE* batch, DWORD milliseconds) {
    if (*batch == nullptr || WaitForSingleObject(*batch, milliseconds) != WAIT_OBJECT_0) return;
    observation->batchEndMs = NowMs();
    CloseHandle(*batch);
    *batch = nullptr;
}

static std::string ProgressText(HWND dialog) {
    char text[128] = "";
    GetDlgItemTextA(dialog, IDC_TESTING_PROGRESS, text, sizeof text);
    return text;
}

// Finds the dialog, follows the batch thread to its end and the verdicts
// to the last (and the dialog's text to the count of all), then closes the
// dialog.
static DWORD WINAPI WatchRun(void* argument) {
    Observation* observation = (Observation*)argument;
    HWND window = observation->main->views.window;
    double giveUp = NowMs() + GiveUpMs;
    DialogSearch search = {window, nullptr};
    while (search.found == nullptr && NowMs() < giveUp) {
        EnumThreadWindows(observation->windowThread, FindTestingDialog, (LPARAM)&search);
        if (search.found == nullptr) Sleep(1);
    }
    if (search.found == nullptr) return 0;
    BatchThreadCopy batch = {search.found, nullptr, 0};
    while (!batch.open && NowMs() < giveUp) {
        RunOnWindowThread(window, CopyBatchThread, &batch);
        if (!batch.open) Sleep(1);
    }
    const std::string allShown =
        "Testing " + std::to_string(observation->expected) + " of " + std::to_string(observation->expected) + " servers";
    for (;;) {
        // The wait for the batch thread's end is the pause between two readings.
        if (batch.thread != nullptr) WaitForBatchEnd(observation, &batch.thread, observation->plan.pollMs);
        else Sleep(observation->plan.pollMs);
        if (observation->lastVerdictMs == 0) {
            RunOnWindowThread(window, ReadProgress, observation);
            if (observation->tested >= observation->expected) {
                observation->end = MarkCpu(observation);
                observation->lastVerdictMs = observation->end.wallMs;
            }
        }
        if (observation->lastVerdictMs > 0 && observation->plan.waitForText && observation->textShownMs == 0 &&
            ProgressText(search.found) == allShown)
            observation->textShownMs = NowMs();
        if (observation->lastVerdictMs > 0 && (!observation->plan.waitForText || observation->textShownMs > 0)) break;
        if (NowMs() > giveUp) break;
    }
    // A batch whose last server's verdict came at once ends just after it.
    WaitForBatchEnd(observation, &batch.thread, INFINITE);
    RunOnWindowThread(window, ReadVerdictRows, observation);
    observation->closing = 1;
    observation->closeSentMs = NowMs();
    SendMessageA(search.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    return 0;
}

struct RunFigures {
    bool ok = false;
    double openMs = 0;  // command → first probe armed
    double spanMs = 0;  // first probe armed → last verdict in
    double toLastVerdictMs = 0;  // command → last verdict in
    double toTextMs = 0;         // command → the dialog shows every verdict
    double verdictsPerSecond = 0;
    double busyShare = -1;  // every slot armed, while servers wait to be started
    double meanArmed = 0;   // over the same time
    double cpuShare = 0;    // this process without the benchmark's threads, command → last verdict
    double wineserverShare = -1;
    double delayMedianMs = -1;  // the rows' delay column
    double delayWorstMs = -1;
    int answersTimedOut = 0;
    double longestAnswerMs = 0;
    double closeMs = 0;  // IDCANCEL sent → the command returned and the list painted
    int alive = 0;
    int loginRefused = 0;
    FarmStats farm = {};
};

// The share of [from, to) with every slot armed, and the mean of armed
// slots, each sample standing until the next.
static void SlotUse(const std::vector<Sample>& samples, double from, double to, int probes, RunFigures* figures) {
    double full = 0, armedTime = 0, total = 0;
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        double start = std::max(samples[i].ms, from), end = std::min(samples[i + 1].ms, to);
        if (end <= start) continue;
        total += end - start;
        armedTime += samples[i].armed * (end - start);
        if (samples[i].armed >= probes) full += end - start;
    }
    if (total <= 0) return;
    figures->busyShare = full / total;
    figures->meanArmed = armedTime / total;
}

static void DelayFigures(std::vector<int> delays, RunFigures* figures) {
    if (delays.empty()) return;
    std::sort(delays.begin(), delays.end());
    figures->delayMedianMs = delays[delays.size() / 2];
    figures->delayWorstMs = delays.back();
}

class Window {
public:
    Window() {
        MainWindowOptions options = {};  // no files, no port monitor, no relays
        options.instance = GetModuleHandleA(nullptr);
        options.table = &table;
        options.commandLine = "";
        window = CreateMainWindow(&options);
        main = MainWindowOf(window);
        ShowWindow(window, SW_SHOWNORMAL);
        PaintNow(window);
    }
    ~Window() { DestroyMainWindow(window); }

    // The servers in the category, shown and all selected.
    void Fill(int slot, const std::vector<ProxyServer>& servers, bool selectAll) {
        for (int list = 0; list < CategorySlotCount; ++list) {
            if (main->models.catalogue.lists[list].Count() == 0) continue;
            main->models.catalogue.lists[list].Clear();
            main->views.catalogueView.ServerListReset(list);
        }
        AddServerRows(&main->models.catalogue, slot, servers);
        RefreshCategoryLabels(&main->models.catalogue);
        ShowCategory(slot);
        if (selectAll) SelectEveryRow(List(), 1);
        PaintNow(window);
    }
    void ShowCategory(int slot) {
        HWND categories = GetDlgItem(window, IDC_CATEGORY_LIST);
        int row = CategoryIndexOfSlot(&main->models.catalogue, slot);
        ListView_SetItemState(categories, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        PaintNow(window);
    }
    HWND List() { return CurrentServerList(&main->views, &main->models.catalogue); }
    int Rows(int slot) { return main->models.catalogue.lists[slot].Count(); }

    // Test Server over the selected rows of the shown category, until every
    // verdict is in and the dialog is closed.
    RunFigures Test(const Expected& expected, const RunPlan& plan) {
        main->models.testSettings.probes = plan.probes;
        main->models.testSettings.timeoutSeconds = plan.timeoutSeconds;
        main->seams.probeTickMilliseconds = plan.tickMs;
        FarmCommand("reset");
        Observation observation;
        observation.main = main;
        observation.windowThread = GetCurrentThreadId();
        observation.plan = plan;
        observation.expected = expected.servers;
        observation.samples.reserve(1 << 20);
        observation.wineserver = LinuxPidOf("wineserver");
        observation.threads[SamplerThread] = CreateThread(nullptr, 0, SampleSlots, &observation, 0, nullptr);
        observation.threads[WatcherThread] = CreateThread(nullptr, 0, WatchRun, &observation, 0, nullptr);
        observation.threads[PingerThread] = CreateThread(nullptr, 0, PingWindow, &observation, 0, nullptr);
        CpuMark start = MarkCpu(&observation);
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_TEST_SERVER, 0), 0);
        PaintNow(window);
        double closed = NowMs();
        WaitServingWindowCalls(observation.threads[WatcherThread]);
        observation.stop = 1;
        for (HANDLE thread : observation.threads) WaitServingWindowCalls(thread);
        for (HANDLE thread : observation.threads) CloseHandle(thread);

        RunFigures figures;
        figures.farm = ReadFarmStats();
        figures.closeMs = closed - observation.closeSentMs;
        const std::vector<Sample>& samples = observation.samples;
        auto first = std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.armed > 0; });
        double firstArmed = first != samples.end() ? first->ms : start.wallMs;
        figures.openMs = firstArmed - start.wallMs;
        figures.spanMs = observation.lastVerdictMs - firstArmed;
        figures.toLastVerdictMs = observation.lastVerdictMs - start.wallMs;
        figures.toTextMs = observation.textShownMs - start.wallMs;
        if (figures.spanMs > 0) figures.verdictsPerSecond = 1000.0 * expected.servers / figures.spanMs;
        if (observation.batchEndMs > firstArmed)
            SlotUse(samples, firstArmed, observation.batchEndMs, plan.probes, &figures);
        const CpuMark& end = observation.end;
        double wall = end.wallMs - start.wallMs;
        if (wall > 0) {
            figures.cpuShare = (end.processMs - start.processMs - (end.helpersMs - start.helpersMs)) / wall;
            if (start.wineserverNs >= 0 && end.wineserverNs >= 0)
                figures.wineserverShare = (double)(end.wineserverNs - start.wineserverNs) / 1e6 / wall;
        }
        DelayFigures(observation.delays, &figures);
        figures.answersTimedOut = observation.answersTimedOut;
        figures.longestAnswerMs = observation.longestAnswerMs;
        figures.alive = observation.alive;
        figures.loginRefused = observation.loginRefused;
        int logins = expected.kinds[FarmSocksLogin];
        figures.ok = observation.lastVerdictMs > 0 && observation.tested == expected.servers &&
                     (!plan.waitForText || observation.textShownMs > 0) &&
                     figures.farm.accepted[FarmAlive] == expected.kinds[FarmAlive] &&
                     figures.farm.accepted[FarmDead] == expected.kinds[FarmDead] &&
                     figures.farm.accepted[FarmSilent] == expected.kinds[FarmSilent] &&
                     figures.farm.accepted[FarmSocksLogin] == logins &&
                     figures.farm.replied == expected.kinds[FarmAlive] + expected.kinds[FarmDead] + logins &&
                     figures.farm.loggedIn == logins - expected.loginRefused &&
                     figures.farm.closedBeforeReply == 0 && observation.alive <= expected.alive &&
                     observation.alive + figures.answersTimedOut >= expected.alive &&
                     observation.loginRefused == expected.loginRefused;
        std::fprintf(stderr, "probes %d, %d servers: %d verdicts (%d alive, %d dead, %d login refused) in %.0f ms%s\n",
                     plan.probes, expected.servers, observation.tested, observation.alive, observation.dead,
                     observation.loginRefused, figures.toLastVerdictMs, figures.ok ? "" : ", wrong result");
        return figures;
    }

    SharedPortTable table = {};
    HWND window;
    MainWindow* main;
};

// ---- what each kind of step costs here ----

struct Cost {
    const char* step;
    std::vector<double> us;
};

template <typename Step>
static Cost TimeSteps(const char* name, Step step) {
    Cost cost{name, {}};
    for (int i = 0; i < CostRepeats; ++i) {
        double start = NowMs();
        step(i);
        cost.us.push_back(1000.0 * (NowMs() - start));
    }
    return cost;
}

static void Nothing(void*) {}

struct CallTiming {
    HWND window;
    std::vector<double> us;
};

static DWORD WINAPI CallRepeatedly(void* argument) {
    CallTiming* timing = (CallTiming*)argument;
    for (int i = 0; i < CostRepeats; ++i) {
        double start = NowMs();
        RunOnWindowThread(timing->window, Nothing, nullptr);
        timing->us.push_back(1000.0 * (NowMs() - start));
    }
    return 0;
}

static std::vector<Cost> MeasureCosts(Window* window) {
    std::vector<Cost> costs;
    CallTiming timing = {window->window, {}};
    HANDLE caller = CreateThread(nullptr, 0, CallRepeatedly, &timing, 0, nullptr);
    WaitServingWindowCalls(caller);
    CloseHandle(caller);
    costs.push_back(Cost{"a call from a worker to the window thread (RunOnWindowThread), the window waiting",
                         timing.us});

    Expected expected;
    window->Fill(MyProxyServersSlot, FarmServers(FarmListSet, 1000, &expected), false);
    std::vector<int> rows;
    for (int row = 0; row < expected.servers; ++row) rows.push_back(row);
    TestRun run;
    OpenTestRun(&run, &window->main->models.catalogue, rows, window->main->models.testSettings);
    HWND list = window->List();
    // The first rows are the ones shown: the dearest case.
    costs.push_back(TimeSteps("a shown row marked Testing (MarkRowTesting) and repainted", [&](int i) {
        MarkRowTesting(&run, i % 20);
        UpdateWindow(list);
    }));
    CheckTime now = {2026, 12, 10, 12, 0};
    costs.push_back(TimeSteps("a verdict written into a shown row (ApplyVerdict) and repainted", [&](int i) {
        ApplyVerdict(&run, ProbeVerdict{run.number, i % 20, i % 2 ? ProbeAlive : ProbeDead, 50}, now);
        UpdateWindow(list);
    }));
    // Most rows of a long run are out of view: nothing to paint.
    const int unseenRow = expected.servers / 2;
    costs.push_back(TimeSteps("the same two for a row out of view", [&](int i) {
        MarkRowTesting(&run, unseenRow + i % 20);
        ApplyVerdict(&run, ProbeVerdict{run.number, unseenRow + i % 20, i % 2 ? ProbeAlive : ProbeDead, 50}, now);
        UpdateWindow(list);
    }));
    CloseTestRunRows(&run);

    costs.push_back(TimeSteps("name lookup of a dotted address (gethostbyname)", [](int i) {
        char host[32];
        FarmHost(FarmListSet, i, host, sizeof host);
        gethostbyname(host);
    }));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    sockaddr_in refusing = {};
    refusing.sin_family = AF_INET;
    refusing.sin_port = htons(FarmPort);
    char refusingHost[32];
    FarmHost(FarmListSet, 5, refusingHost, sizeof refusingHost);  // no listener
    refusing.sin_addr.s_addr = inet_addr(refusingHost);
    costs.push_back(TimeSteps("socket + WSAEventSelect + closesocket", [&](int) {
        SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
        WSAEventSelect(probe, event, FD_READ | FD_CONNECT | FD_CLOSE);
        closesocket(probe);
    }));
    costs.push_back(TimeSteps("the same with a non-blocking connect (refused) before closesocket", [&](int) {
        SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
        WSAEventSelect(probe, event, FD_READ | FD_CONNECT | FD_CLOSE);
        connect(probe, (const sockaddr*)&refusing, sizeof refusing);
        closesocket(probe);
    }));
    SOCKET idle = socket(AF_INET, SOCK_STREAM, 0);
    WSAEventSelect(idle, event, FD_READ | FD_CONNECT | FD_CLOSE);
    costs.push_back(TimeSteps("WSAEnumNetworkEvents, nothing to report", [&](int) {
        WSANETWORKEVENTS notices;
        WSAEnumNetworkEvents(idle, event, &notices);
    }));
    closesocket(idle);
    HANDLE events[MAXIMUM_WAIT_OBJECTS];
    for (HANDLE& slotEvent : events) slotEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    costs.push_back(TimeSteps("WaitForMultipleObjects over 64 events, none set, no waiting", [&](int) {
        WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, events, FALSE, 0);
    }));
    costs.push_back(TimeSteps("ResetEvent", [&](int) { ResetEvent(event); }));
    costs.push_back(TimeSteps("SetEvent", [&](int) { SetEvent(event); }));
    for (HANDLE slotEvent : events) CloseHandle(slotEvent);
    CloseHandle(event);
    return costs;
}

// ---- the tables ----

template <typename Field>
static double MedianField(const std::vector<RunFigures>& runs, Field field) {
    std::vector<double> values;
    for (const RunFigures& run : runs) values.push_back(field(run));
    return Median(values);
}

static bool AllOk(const std::vector<RunFigures>& runs) {
    for (const RunFigures& run : runs)
        if (!run.ok) return false;
    return !runs.empty();
}

static std::string Percent(double share) {
    if (share < 0) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f %%", 100.0 * share);
    return text;
}

static const char* Met(bool ok, bool met) { return !ok ? "wrong result" : met ? "met" : "missed"; }

struct RateResult {
    RateSeries series;
    std::vector<RunFigures> runs;
};

static void PrintRates(const std::vector<RateResult>& results) {
    std::printf("| probes | servers | answer after ms | verdicts/s | limit/s | share of limit | target | met | all slots "
                "busy while servers wait | mean slots busy | opening ms | CPU, this process | CPU, wineserver |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|:---:|---:|---:|---:|---:|---:|\n");
    for (const RateResult& r : results) {
        const std::vector<RunFigures>& runs = r.runs;
        double rate = MedianField(runs, [](const RunFigures& f) { return f.verdictsPerSecond; });
        double limit = r.series.probes * 1000.0 / r.series.answerDelayMs;
        std::printf("| %d | %d | %d | %.0f | %.0f | %.2f | ≥ %.2f | %s | %s | %.1f | %.1f | %s | %s |\n",
                    r.series.probes, r.series.servers, r.series.answerDelayMs, rate, limit, rate / limit,
                    r.series.target, Met(AllOk(runs), rate / limit >= r.series.target),
                    Percent(MedianField(runs, [](const RunFigures& f) { return f.busyShare; })).c_str(),
                    MedianField(runs, [](const RunFigures& f) { return f.meanArmed; }),
                    MedianField(runs, [](const RunFigures& f) { return f.openMs; }),
                    Percent(MedianField(runs, [](const RunFigures& f) { return f.cpuShare; })).c_str(),
                    Percent(MedianField(runs, [](const RunFigures& f) { return f.wineserverShare; })).c_str());
    }
}

static void PrintRateAnswers(const std::vector<RateResult>& results) {
    std::printf("| probes | farm: answers sent | farm: lateness median / worst µs | farm: connections open at once | "
                "farm CPU | delay column median / worst ms | answers judged by the time-out | window's longest "
                "answer ms |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const RateResult& r : results) {
        const std::vector<RunFigures>& runs = r.runs;
        double wall = MedianField(runs, [](const RunFigures& f) { return f.toLastVerdictMs; });
        double cpu = MedianField(runs, [](const RunFigures& f) { return f.farm.cpuMs; });
        std::printf("| %d | %.0f | %.0f / %.0f | %.0f | %s | %.0f / %.0f | %.0f | %.1f |\n", r.series.probes,
                    MedianField(runs, [](const RunFigures& f) { return (double)f.farm.replied; }),
                    MedianField(runs, [](const RunFigures& f) { return f.farm.latenessMedianUs; }),
                    MedianField(runs, [](const RunFigures& f) { return f.farm.latenessWorstUs; }),
                    MedianField(runs, [](const RunFigures& f) { return (double)f.farm.mostOpen; }),
                    Percent(wall > 0 ? cpu / wall : -1).c_str(),
                    MedianField(runs, [](const RunFigures& f) { return f.delayMedianMs; }),
                    MedianField(runs, [](const RunFigures& f) { return f.delayWorstMs; }),
                    MedianField(runs, [](const RunFigures& f) { return (double)f.answersTimedOut; }),
                    MedianField(runs, [](const RunFigures& f) { return f.longestAnswerMs; }));
    }
}

struct LoginResult {
    LoginSeries series;
    Expected expected;
    std::vector<RunFigures> runs;
};

static void PrintLogins(const std::vector<LoginResult>& results) {
    std::printf("| servers | probes | answer after ms | verdicts/s | limit/s | share of limit | target | met | Alive | "
                "Login refused | Dead | delay column median / worst ms | answers judged by the time-out | CPU, this "
                "process | CPU, wineserver |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|:---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const LoginResult& r : results) {
        const std::vector<RunFigures>& runs = r.runs;
        double rate = MedianField(runs, [](const RunFigures& f) { return f.verdictsPerSecond; });
        double limit = r.series.probes * 1000.0 / r.series.answerDelayMs;
        double alive = MedianField(runs, [](const RunFigures& f) { return (double)f.alive; });
        double refused = MedianField(runs, [](const RunFigures& f) { return (double)f.loginRefused; });
        std::printf("| %s | %d | %d | %.0f | %.0f | %.2f | ≥ %.2f | %s | %.0f | %.0f | %.0f | %.0f / %.0f | %.0f | %s | "
                    "%s |\n",
                    r.series.servers, r.series.probes, r.series.answerDelayMs, rate, limit, rate / limit,
                    r.series.target, Met(AllOk(runs), rate / limit >= r.series.target), alive, refused,
                    r.expected.servers - alive - refused,
                    MedianField(runs, [](const RunFigures& f) { return f.delayMedianMs; }),
                    MedianField(runs, [](const RunFigures& f) { return f.delayWorstMs; }),
                    MedianField(runs, [](const RunFigures& f) { return (double)f.answersTimedOut; }),
                    Percent(MedianField(runs, [](const RunFigures& f) { return f.cpuShare; })).c_str(),
                    Percent(MedianField(runs, [](const RunFigures& f) { return f.wineserverShare; })).c_str());
    }
}

struct ListResult {
    ListSeries series;
    Expected expected;
    RunFigures run;
    int deadRows, aliveRows;  // after the closing: in "Dead", left in "New"
};

// The ideal: the silent servers wait their time-out in turn on the slots,
// the answering ones their answer delay.
static double IdealMs(const ListResult& r) {
    int silent = r.expected.kinds[FarmSilent];
    int answering = r.expected.kinds[FarmAlive] + r.expected.kinds[FarmDead];
    return (1000.0 * silent * r.series.timeoutSeconds + (double)answering * ListAnswerDelayMs) / r.series.probes;
}

static void PrintLists(const std::vector<ListResult>& results) {
    std::printf("| servers | probes | time-out s | Test Server → \"Testing N of N servers\" s | ideal s | ratio | target "
                "| met | last verdict s | all slots busy while servers wait | window's longest answer ms | limit | met "
                "| Close → Dead rows moved ms | limit | met | Dead rows moved | CPU, this process | CPU, wineserver |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|:---:|---:|---:|---:|---:|:---:|---:|---:|:---:|---:|---:|---:|\n");
    for (const ListResult& r : results) {
        const RunFigures& f = r.run;
        double ideal = IdealMs(r);
        int expectedDead = r.expected.servers - r.expected.alive;
        bool ok = f.ok && r.deadRows == expectedDead && r.aliveRows == r.expected.alive;
        std::printf("| %d | %d | %d | %.1f | %.1f | %.2f | ≤ %.1f | %s | %.1f | %s | %.1f | < %.0f | %s | %.0f | < %.0f "
                    "| %s | %d | %s | %s |\n",
                    r.expected.servers, r.series.probes, r.series.timeoutSeconds, f.toTextMs / 1000, ideal / 1000,
                    f.toTextMs / ideal, ListTarget, Met(ok, f.toTextMs <= ListTarget * ideal),
                    f.toLastVerdictMs / 1000, Percent(f.busyShare).c_str(), f.longestAnswerMs, AnswerLimitMs,
                    Met(ok, f.longestAnswerMs < AnswerLimitMs), f.closeMs, ListCloseLimitMs,
                    Met(ok, f.closeMs < ListCloseLimitMs), r.deadRows, Percent(f.cpuShare).c_str(),
                    Percent(f.wineserverShare).c_str());
    }
}

static void PrintCosts(const std::vector<Cost>& costs) {
    std::printf("| step, %d times | median µs | worst µs |\n|---|---:|---:|\n", CostRepeats);
    for (const Cost& cost : costs) std::printf("| %s | %.0f | %.0f |\n", cost.step, Median(cost.us), Worst(cost.us));
}

static bool WindowsUnmanaged() {
    char value[8] = "";
    DWORD size = sizeof value;
    return RegGetValueA(HKEY_CURRENT_USER, ProgramX11Key, "Managed", RRF_RT_REG_SZ, nullptr, value, &size) ==
               ERROR_SUCCESS &&
           (value[0] == 'N' || value[0] == 'n');
}

static std::string LoadAverage() {
    std::string load = ReadLinuxFile("Z:\\proc\\loadavg", 256);
    return load.substr(0, load.find('\n'));
}

int main(int argc, char** argv) {
    // "--rates" (with the logins), "--logins" or "--lists": only those series
    // (the lists take about 40 minutes).
    bool rates = true, logins = true, lists = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rates") lists = false;
        if (std::string(argv[i]) == "--lists") rates = logins = false;
        if (std::string(argv[i]) == "--logins") rates = lists = false;
    }
    WSADATA winsock;
    WSAStartup(WinsockVersion, &winsock);
    if (!ConnectFarm()) {
        std::printf("probe_farm does not answer on %s:%d: start it first (tools/run-bench does)\n", FarmControlHost,
                    FarmPort);
        return 1;
    }
    std::string loadBefore = LoadAverage();
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    Window window;
    bool allOk = true;
    std::vector<RateResult> rateResults;
    for (const RateSeries& series : RateSeriesTable) {
        if (!rates) break;
        RateResult result{series, {}};
        Expected expected;
        std::vector<ProxyServer> servers = FarmServers(FarmAnsweringSet, series.servers, &expected);
        FarmCommand("delay " + std::to_string(series.answerDelayMs));
        RunPlan plan = {MyProxyServersSlot, series.probes, RateTimeoutSeconds, 1000, RateSampleMs, RateVerdictPollMs,
                        false};
        for (int run = 0; run < Runs; ++run) {
            window.Fill(MyProxyServersSlot, servers, true);
            result.runs.push_back(window.Test(expected, plan));
        }
        allOk = allOk && AllOk(result.runs);
        rateResults.push_back(result);
    }
    std::string loadAfterRates = LoadAverage();

    std::vector<LoginResult> loginResults;
    std::vector<std::vector<ProxyServer>> loginServers;
    for (const LoginSeries& series : LoginSeriesTable) {
        if (!logins) break;
        loginResults.push_back(LoginResult{series, {}, {}});
        loginServers.push_back(FarmServers(series.set, series.count, &loginResults.back().expected));
    }
    for (int run = 0; run < Runs && logins; ++run) {
        for (size_t i = 0; i < loginResults.size(); ++i) {
            LoginResult& result = loginResults[i];
            FarmCommand("delay " + std::to_string(result.series.answerDelayMs));
            RunPlan plan = {MyProxyServersSlot, result.series.probes, RateTimeoutSeconds, 1000, RateSampleMs,
                            RateVerdictPollMs, false};
            window.Fill(MyProxyServersSlot, loginServers[i], true);
            result.runs.push_back(window.Test(result.expected, plan));
        }
    }
    for (const LoginResult& result : loginResults) allOk = allOk && AllOk(result.runs);
    std::string loadAfterLogins = LoadAverage();

    std::vector<ListResult> listResults;
    FarmCommand("delay " + std::to_string(ListAnswerDelayMs));
    for (const ListSeries& series : ListSeriesTable) {
        if (!lists) break;
        ListResult result{series, {}, {}, 0, 0};
        std::vector<ProxyServer> servers = FarmServers(FarmListSet, series.servers, &result.expected);
        RunPlan plan = {NewSlot, series.probes, series.timeoutSeconds, 1000, ListSampleMs, ListPollMs, true};
        window.Fill(NewSlot, servers, true);
        result.run = window.Test(result.expected, plan);
        result.deadRows = window.Rows(DeadSlot);
        result.aliveRows = window.Rows(NewSlot);
        allOk = allOk && result.run.ok;
        listResults.push_back(result);
    }
    std::string loadAfterLists = LoadAverage();

    Expected closeExpected;
    std::vector<ProxyServer> closeServers = CloseServers(&closeExpected);
    std::vector<double> closeMs;
    bool closeOk = true;
    const int dead = CloseServerCount / 2;
    FarmCommand("delay " + std::to_string(FarmDefaultAnswerDelayMs));
    for (int run = 0; rates && run < Runs; ++run) {
        window.Fill(MyProxyServersSlot, closeServers, false);
        ListView_SetItemState(window.List(), 0, LVIS_SELECTED, LVIS_SELECTED);
        PaintNow(window.window);
        RunPlan plan = {MyProxyServersSlot, 8, RateTimeoutSeconds, 1000, RateSampleMs, RateVerdictPollMs, false};
        RunFigures figures = window.Test(closeExpected, plan);
        closeMs.push_back(figures.closeMs);
        closeOk = closeOk && figures.ok && window.Rows(MyProxyServersSlot) == CloseServerCount - dead &&
                  window.Rows(DeadSlot) == dead && ListView_GetItemCount(window.List()) == CloseServerCount - dead;
    }
    std::vector<Cost> costs = MeasureCosts(&window);

    if (rates) {
        std::printf("Test Server over probe_farm's answering servers (alive and dead in turn), %d runs each, "
                    "medians; load average before: %s, after: %s\n\n",
                    Runs, loadBefore.c_str(), loadAfterRates.c_str());
        PrintRates(rateResults);
        std::printf("\n");
        PrintRateAnswers(rateResults);
        std::printf("\n");
    }
    if (logins) {
        std::printf("Test Server over %d SOCKS 5 servers that demand a login (the right login and a wrong password "
                    "in turn; the method picked at once, the login answered the delay after the connection) and "
                    "over as many servers without a login, their runs in turn, %d runs each, medians; load average "
                    "after: %s\n\n",
                    FarmLoginCount, Runs, loadAfterLogins.c_str());
        PrintLogins(loginResults);
        std::printf("\n");
    }
    if (lists) {
        std::printf("Test Server over a downloaded list in \"New\" (of every ten servers two alive and one dead, "
                    "answering after %d ms, one refusing, six silent), one run each; load average after: %s\n\n",
                    ListAnswerDelayMs, loadAfterLists.c_str());
        PrintLists(listResults);
        std::printf("\n");
    }
    if (rates) {
        std::printf("| step | median ms | worst ms | limit ms | met |\n|---|---:|---:|---:|:---:|\n");
        std::printf("| Close → %d Dead of %d servers moved, list painted | %.1f | %.1f | %.0f | %s |\n", dead,
                    CloseServerCount, Median(closeMs), Worst(closeMs), CloseLimitMs,
                    Met(closeOk, Worst(closeMs) < CloseLimitMs));
        allOk = allOk && closeOk;
    }
    if (!WindowsUnmanaged())
        std::printf("\n(windows managed: without a window manager the closing includes wine's 2 s wait for one)\n");
    std::printf("\n");
    PrintCosts(costs);
    closesocket(farmControl);
    return allOk ? 0 : 1;
}
