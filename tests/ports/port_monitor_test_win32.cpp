// The port monitor's pass: one call on the window thread reads the rows'
// ports, one writes their statuses; the relays are asked in between, on the
// monitor's own thread, through the function it was given.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "manager/ports/relay_host_win32.h"

// Runs each call at once on the caller's thread; before a call it may act
// as the window thread would between two calls.
class ImmediateCalls : public WindowCalls {
public:
    int RunCall(void (*function)(void* argument), void* argument) override {
        ++calls;
        if (between) between(calls);
        if (closed) return 0;
        function(argument);
        return 1;
    }
    int WaitServingCalls(void* handle) override { return WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0; }
    int calls = 0;
    bool closed = false;
    std::function<void(int call)> between;
};

static std::set<std::string> runningPorts;
static std::vector<std::string> asked;
static std::vector<std::string> statisticsAsked;

static int FakeRelayRuns(const char* portText) {
    asked.push_back(portText);
    return runningPorts.count(portText) != 0;
}

// Each port's relay has made one more connection, and a fail-over report,
// at every read: the cursor says which reports this port has seen.
static int FakeReadStatistics(const char* portText, FailoverCursor* cursor, PortReading* reading) {
    statisticsAsked.push_back(std::string(portText) + " after " + std::to_string(cursor->seen));
    cursor->seen += 1;
    reading->published = 1;
    reading->counters.accepted = cursor->seen;
    reading->counters.bytesDown = 1000;
    reading->news.moved = 1;
    std::snprintf(reading->news.servedBy, sizeof reading->news.servedBy, "report%u:1", cursor->seen);
    return 1;
}

class RecordingFollower : public FailoverFollower {
public:
    void FollowFailover(MappedPortList* list, int row, const FailoverNews& news) override {
        followed.push_back(list->rows[row].number + " " + news.servedBy);
    }
    std::vector<std::string> followed;
};

static MappedPort Port(const char* name, const char* number, PortState state) {
    MappedPort port;
    port.name = name;
    port.number = number;
    port.state = state;
    port.server.address = NoServerText;
    return port;
}

static std::vector<std::string> Statuses(const MappedPortList& list) {
    std::vector<std::string> statuses;
    for (const MappedPort& row : list.rows) statuses.push_back(PortStatusText(row));
    return statuses;
}

TEST(PortMonitorTest, APassReadsAndWritesEveryRowInOneCallEach) {
    struct Case {
        const char* what;
        std::function<void(MappedPortList*, int call)> between;
        bool closed;
        std::vector<std::string> statuses;
        std::vector<std::string> asked;
        int calls;
    };
    const Case cases[] = {
        {"each row follows its relay", nullptr, false, {"Enabled", "Disabled", "Disabled"}, {"9801", "9802", "9803"}, 2},
        // The rows moved up between the calls: no row takes another's
        // status; they are written at the next pass.
        {"a row removed meanwhile",
         [](MappedPortList* list, int call) {
             if (call == 2) RemovePortRow(list, 0);
         },
         false,
         {"Enabled", "Enabled"},
         {"9801", "9802", "9803"},
         2},
        {"a row added at the top meanwhile waits for the next pass",
         [](MappedPortList* list, int call) {
             if (call == 2) AddMappedPort(list, "New", "9804");
         },
         false,
         {"Disabled", "Enabled", "Enabled", "Enabled"},
         {"9801", "9802", "9803"},
         2},
        {"a window that takes no calls", nullptr, true, {"Enabled", "Enabled", "Enabled"}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MappedPortList list;
        InitPortList(&list, nullptr);
        for (const char* number : {"9801", "9802", "9803"}) AppendPortRow(&list, Port("p", number, PortEnabled));
        runningPorts = {"9801"};
        asked.clear();
        ImmediateCalls calls;
        calls.closed = c.closed;
        if (c.between) calls.between = [&](int call) { c.between(&list, call); };
        PortMonitor monitor = {};
        monitor.calls = &calls;
        monitor.list = &list;
        monitor.probes = PortMonitorProbes{FakeRelayRuns, FakeReadStatistics};
        MonitorPortsOnce(&monitor);
        EXPECT_EQ(Statuses(list), c.statuses);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(calls.calls, c.calls);
    }
}

// The relays that run are asked for their statistics, each port with a
// cursor of its own that lasts from pass to pass; what they publish reaches
// the rows and the window in the pass's one write.
TEST(PortMonitorTest, StatisticsAndFailOversOfRunningRelaysReachTheRowsInTheWriteCall) {
    MappedPortList list;
    InitPortList(&list, nullptr);
    for (const char* number : {"9801", "9802", "9803"}) AppendPortRow(&list, Port("p", number, PortDisabled));
    runningPorts = {"9801", "9803"};
    statisticsAsked.clear();
    ImmediateCalls calls;
    RecordingFollower follower;
    PortMonitor monitor = {};
    monitor.calls = &calls;
    monitor.list = &list;
    monitor.probes = PortMonitorProbes{FakeRelayRuns, FakeReadStatistics};
    monitor.follower = &follower;
    MonitorPortsOnce(&monitor);
    MonitorPortsOnce(&monitor);
    EXPECT_EQ(statisticsAsked, (std::vector<std::string>{"9801 after 0", "9803 after 0", "9801 after 1", "9803 after 1"}));
    EXPECT_EQ(follower.followed,
              (std::vector<std::string>{"9801 report1:1", "9803 report1:1", "9801 report2:1", "9803 report2:1"}));
    EXPECT_EQ(PortCellText(list.rows[0], PortConnectionsColumn), "0 / 2");
    EXPECT_EQ(PortCellText(list.rows[0], PortTrafficColumn), "1000 B");
    EXPECT_EQ(PortCellText(list.rows[1], PortConnectionsColumn), "");
    EXPECT_EQ(calls.calls, 4) << "a read and a write per pass";

    // A port gone from the list takes its cursor along; back, it starts afresh.
    RemovePortRow(&list, 0);
    MonitorPortsOnce(&monitor);
    AppendPortRow(&list, Port("p", "9801", PortDisabled));
    statisticsAsked.clear();
    MonitorPortsOnce(&monitor);
    EXPECT_EQ(statisticsAsked, (std::vector<std::string>{"9803 after 3", "9801 after 0"}));
}
