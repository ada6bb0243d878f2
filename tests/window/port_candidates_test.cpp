// Where the catalogue and the mapped ports meet for fail-over: candidates
// chosen and published, and a port following its relay's fail-over.
#include "manager/window/port_candidates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shared/failover_list.h"
#include "tests/catalogue/catalogue_fixture.h"

// Relays that run for the ports in the set; records the events set.
class RunningRelays : public RelayHost {
public:
    int OpenPortEvent(const char* eventName) override {
        opened = eventName;
        return running.count(eventName) != 0;
    }
    void SetAndClosePortEvent() override { signalled.push_back(opened); }
    void ClosePortEvent() override {}
    void StartRelay(const char* portText) override {
        char name[KernelNameSize];
        PortEventName(portText, name);
        running.insert(name);
    }
    int RelayProcessLives(int) override { return 0; }
    int RelayRuns(const char* portText) override {
        char name[KernelNameSize];
        PortEventName(portText, name);
        return running.count(name) != 0;
    }
    std::set<std::string> running;
    std::string opened;
    std::vector<std::string> signalled;
};

class PortCandidatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCatalogue(&catalogue, nullptr);
        InitPortList(&ports, nullptr);
        Server(MyProxyServersSlot, "cur:1", StatusAlive, 40);
        Server(MyProxyServersSlot, "b:2", StatusAlive, 90);
        Server(MyProxyServersSlot, "c:3", StatusAlive, 10);
        Server(MyProxyServersSlot, "d:4", StatusUntested, NoDelay);
        Server(NewSlot, "n:5", StatusAlive, 5);
        AddMappedPort(&ports, "Web", "9800");
        ports.rows[0].failover = 1;
        SetPortServer(&ports, 0, ServerOf("cur:1", Http, StatusAlive));
    }
    void Server(int slot, const char* address, ServerStatus status, int delay) {
        int row = AddServerRow(&catalogue, slot, address, Http, status);
        if (delay != NoDelay) SetServerDelay(&catalogue, slot, row, delay);
    }
    void Start() {
        RefreshPortCandidates(&catalogue, &ports, view, &relays);
        SetPortEnabled(&ports, 0, 1, view, &relays);
        entry = FindPortEntry(&table, 9800);
        relays.signalled.clear();
    }
    std::string PublishedList() {
        FailoverCandidates list;
        if (!ReadFailoverList(memory.data(), SharedTableSize, entry, 9800, &list)) return "none";
        std::string text;
        for (int i = 0; i < list.count; ++i) text += (i > 0 ? "," : "") + std::string(list.servers[i]);
        return text;
    }
    static FailoverNews News(const char* servedBy, const std::vector<const char*>& failed) {
        FailoverNews news;
        std::memset(&news, 0, sizeof news);
        news.moved = 1;
        std::strcpy(news.servedBy, servedBy);
        for (const char* server : failed) std::strcpy(news.failed[news.failedCount++], server);
        return news;
    }
    std::string StatusOf(int slot, const char* address) {
        int row = catalogue.lists[slot].RowOfAddress(address);
        return row < 0 ? "missing" : RowSummary(catalogue, slot, row);
    }

    ProxyCatalogue catalogue;
    MappedPortList ports;
    std::vector<char> memory = std::vector<char>(SharedTableSize, 0);
    SharedPortTable& table = *(SharedPortTable*)memory.data();
    PortTableView view = {&table, SharedTableSize};
    RunningRelays relays;
    int entry = NoPortEntry;
    CheckTime now = {2024, 5, 6, 7, 8};
};

TEST_F(PortCandidatesTest, RefreshGivesOnlyPortsWithFailOverTheirCandidatesAndSignalsOnlyChanges) {
    MappedPort plain;
    plain.name = "Plain";
    plain.number = "9801";
    plain.server.address = "cur:1";
    AppendPortRow(&ports, plain);
    Start();
    EXPECT_EQ(PublishedList(), "c:3,b:2");
    EXPECT_TRUE(ports.rows[1].candidates.empty()) << "fail-over off";

    SetServerDelay(&catalogue, MyProxyServersSlot, 1, 5);  // b:2 is now the fastest
    RefreshPortCandidates(&catalogue, &ports, view, &relays);
    EXPECT_EQ(PublishedList(), "b:2,c:3");
    RefreshPortCandidates(&catalogue, &ports, view, &relays);
    EXPECT_EQ(relays.signalled.size(), 1u) << "the second refresh found nothing new";
}

TEST_F(PortCandidatesTest, APortFollowsItsFailOverAndMarksTheFailedServersDeadWhereTheyStand) {
    Start();
    ASSERT_EQ(PublishedList(), "c:3,b:2");
    // "cur:1" was refused, then "c:3"; "b:2" served. "n:5" is not in the
    // candidates' category and "c:3" failed for one connection but served
    // none: both as the relay reported them.
    FollowPortFailover(&catalogue, &ports, 0, News("b:2", {"cur:1", "c:3", "n:5"}), now, view, &relays);
    EXPECT_EQ(ports.rows[0].server.address, "b:2");
    EXPECT_STREQ(table.ports[entry].server, "b:2");
    EXPECT_EQ(PublishedList(), "") << "the only other Alive server failed";
    EXPECT_EQ(relays.signalled.size(), 1u);
    EXPECT_EQ(StatusOf(MyProxyServersSlot, "cur:1"), "cur:1|Http|Dead|40|2024.5.6 7:8");
    EXPECT_EQ(StatusOf(MyProxyServersSlot, "c:3"), "c:3|Http|Dead|10|2024.5.6 7:8");
    EXPECT_EQ(StatusOf(MyProxyServersSlot, "b:2"), "b:2|Http|Alive|90|");
    EXPECT_EQ(StatusOf(NewSlot, "n:5"), "n:5|Http|Alive|5|");
    EXPECT_EQ(catalogue.lists[MyProxyServersSlot].Row(0).address, "cur:1") << "the rows stay where they are";
}

TEST_F(PortCandidatesTest, NewsThePortCannotFollowChangesNothingButTheMarks) {
    struct Case {
        const char* what;
        FailoverNews news;
        const char* server;  // the port's afterwards
        const char* cStatus;
    };
    const Case cases[] = {
        {"served by a server the category does not hold", News("n:5", {"c:3"}), "cur:1", "Alive"},
        {"served by one no list holds", News("evil:666", {"c:3"}), "cur:1", "Alive"},
        {"served by the port's own server", News("CUR:1", {"c:3"}), "cur:1", "Dead"},
        {"a server that failed and then served stays alive", News("c:3", {"c:3", "cur:1"}), "c:3", "Alive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Start();
        FollowPortFailover(&catalogue, &ports, 0, c.news, now, view, &relays);
        EXPECT_EQ(ports.rows[0].server.address, c.server);
        EXPECT_STREQ(table.ports[entry].server, c.server);
        int row = catalogue.lists[MyProxyServersSlot].RowOfAddress("c:3");
        EXPECT_EQ(ServerCellText(catalogue.lists[MyProxyServersSlot].Row(row), StatusColumn), c.cStatus);
    }
}

TEST(CandidateWatchTest, PassesEveryChangeOnAndNotesThoseThatMayChangeCandidates) {
    RecordingView view;
    CandidateWatch watch;
    watch.next = &view;
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, &watch);
    watch.stale = 0;
    view.events.clear();
    struct Step {
        const char* what;
        void (*change)(ProxyCatalogue*);
        int stale;
    };
    const Step steps[] = {
        {"labels", [](ProxyCatalogue* c) { RefreshCategoryLabels(c); }, 0},
        {"a server added", [](ProxyCatalogue* c) { AddServerRow(c, NewSlot, "a:1", Http, StatusAlive); }, 1},
        {"a status", [](ProxyCatalogue* c) { SetServerStatus(c, NewSlot, 0, StatusDead); }, 1},
        {"rows removed", [](ProxyCatalogue* c) { RemoveServerRows(c, NewSlot, {0}); }, 1},
        {"a category added", [](ProxyCatalogue* c) { AddCategory(c, "Work"); }, 1},
        {"a category removed", [](ProxyCatalogue* c) { RemoveCategory(c, 3); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        watch.stale = 0;
        size_t before = view.events.size();
        step.change(&catalogue);
        EXPECT_EQ(watch.stale, step.stale);
        EXPECT_GT(view.events.size(), before) << "the view is told as before";
    }
}
