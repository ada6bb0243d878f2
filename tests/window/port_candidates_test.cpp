// Where the catalogue and the mapped ports meet for fail-over: candidates
// chosen and published, and a port following its relay's fail-over.
#include "manager/window/port_candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shared/failover_list.h"
#include "shared/port_servers.h"
#include "tests/catalogue/catalogue_fixture.h"

// Relays that run for the ports in the set; records the events set.
class RunningRelays : public RelayHost {
public:
    // Records the name asked for and answers 1 only when a relay was started for that event name,
    // so the code under test sees an event to signal only for a running relay.
    int OpenPortEvent(const char* eventName) override {
        opened = eventName;
        return running.count(eventName) != 0;
    }
    // Each signal appends the name last opened, so signalled both counts the signals and names
    // their events; the fixture clears it after Start so later sizes count only what follows.
    void SetAndClosePortEvent() override { signalled.push_back(opened); }
    void ClosePortEvent() override {}
    // The port text is turned into its event name with PortEventName, the same derivation
    // RelayRuns uses, so a started port reads as running to both OpenPortEvent and RelayRuns.
    void StartRelay(const char* portText) override {
        char name[KernelNameSize];
        PortEventName(portText, name);
        running.insert(name);
    }
    // Every relay process reads as not alive here.
    int RelayProcessLives(int) override { return 0; }
    int RelayRuns(const char* portText) override {
        char name[KernelNameSize];
        PortEventName(portText, name);
        return running.count(name) != 0;
    }
    // Holds event names derived from port texts, not the port texts themselves.
    std::set<std::string> running;
    std::string opened;
    std::vector<std::string> signalled;
};

class PortCandidatesTest : public ::testing::Test {
protected:
    // Four rows in MyProxyServersSlot, namely cur:1 (delay 40), b:2 (90), c:3 (10) and the
    // untested d:4 with no delay, plus n:5 in NewSlot; port Web on 9800 has fail-over on and
    // serves through cur:1. The tests expect c:3,b:2 from this: the port's own server and the
    // untested row are left out, the rest fastest first. Cases call SetUp again to rebuild this
    // state, since the fixture is not recreated between them.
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
    // AddServerRow's returned row index is where the delay goes; NoDelay leaves the row without
    // one.
    void Server(int slot, const char* address, ServerStatus status, int delay) {
        int row = AddServerRow(&catalogue, slot, address, Http, status);
        if (delay != NoDelay) SetServerDelay(&catalogue, slot, row, delay);
    }
    // Candidates are refreshed before the port is enabled, then the port's entry is looked up in
    // the shared table by number; signalled is cleared last so that later counts ignore the start.
    void Start() {
        RefreshPortCandidates(&catalogue, &ports, view, &relays);
        SetPortEnabled(&ports, 0, 1, view, &relays);
        entry = FindPortEntry(&table, 9800);
        relays.signalled.clear();
    }
    // The servers the relay is told of, "address" or "user@address".
    std::string PublishedServers() {
        // Returns "none" when the mapping holds nothing readable for this entry and port; a server
        // with a shared login is written as user@address.
        PortServers setting;
        if (!ReadPortServers(servers.data(), PortServersMappingSize, entry, 9800, &setting)) return "none";
        std::string text;
        for (int i = 0; i < setting.count; ++i) {
            text += i > 0 ? "," : "";
            if (HasSharedLogin(&setting.servers[i].login)) text += std::string(setting.servers[i].login.userName) + "@";
            text += setting.servers[i].address;
        }
        return text;
    }
    std::string PublishedList() {
        FailoverCandidates list;
        // "none" means no list could be read, while an empty published list gives "", so the tests
        // can tell the two apart.
        if (!ReadFailoverList(memory.data(), SharedTableSize, entry, 9800, &list)) return "none";
        std::string text;
        for (int i = 0; i < list.count; ++i) text += (i > 0 ? "," : "") + std::string(list.servers[i]);
        return text;
    }
    // Zeroing first leaves every count, including refusedCount, at 0; moved is set, and each
    // failed address takes the next slot as failedCount grows.
    static FailoverNews News(const char* servedBy, const std::vector<const char*>& failed) {
        FailoverNews news;
        std::memset(&news, 0, sizeof news);
        news.moved = 1;
        std::strcpy(news.servedBy, servedBy);
        for (const char* server : failed) std::strcpy(news.failed[news.failedCount++], server);
        return news;
    }
    // Gives "missing" when no row has the address, else the row's summary, read as
    // address|type|status|delay|time in the expected values.
    std::string StatusOf(int slot, const char* address) {
        int row = catalogue.lists[slot].RowOfAddress(address);
        return row < 0 ? "missing" : RowSummary(catalogue, slot, row);
    }

    ProxyCatalogue catalogue;
    MappedPortList ports;
    // Members are built in declaration order: memory exists before table aliases it, and servers
    // before started prepares it and before view points at it.
    std::vector<char> memory = std::vector<char>(SharedTableSize, 0);
    SharedPortTable& table = *(SharedPortTable*)memory.data();
    std::vector<char> servers = std::vector<char>(PortServersMappingSize, 0);
    // Runs once per fixture; cases that rerun SetUp must start the servers table again themselves.
    bool started = StartPortServersTable(servers.data(), PortServersMappingSize) != 0;
    PortTableView view = {&table, SharedTableSize, servers.data(), PortServersMappingSize};
    RunningRelays relays;
    // Stays NoPortEntry until Start finds the port's entry.
    int entry = NoPortEntry;
    // These fields are the time written into the marks of failed rows, as the expected summaries
    // show.
    CheckTime now = {2024, 5, 6, 7, 8};
};

// Port 9801 has fail-over off and the default choice, so it gets no candidates and adds no signal.
TEST_F(PortCandidatesTest, RefreshGivesOnlyPortsWithFailOverTheirCandidatesAndSignalsOnlyChanges) {
    MappedPort plain;
    plain.name = "Plain";
    plain.number = "9801";
    plain.server.address = "cur:1";
    AppendPortRow(&ports, plain);
    Start();
    EXPECT_EQ(PublishedList(), "c:3,b:2");
    EXPECT_TRUE(ports.rows[1].candidates.empty()) << "fail-over off";

    // Row 1 is b:2, since rows keep the order they were added; at 5 it now beats c:3 at 10.
    SetServerDelay(&catalogue, MyProxyServersSlot, 1, 5);  // b:2 is now the fastest
    RefreshPortCandidates(&catalogue, &ports, view, &relays);
    EXPECT_EQ(PublishedList(), "b:2,c:3");
    RefreshPortCandidates(&catalogue, &ports, view, &relays);
    // One signal in all: the reorder signalled, and the repeat refresh with the same list did not.
    EXPECT_EQ(relays.signalled.size(), 1u) << "the second refresh found nothing new";
}

// A port with fail-over off takes the candidates of its category, fastest
// first, for every choice but Stay, and keeps them fresh as fail-over ports
// do; Stay keeps none.
TEST_F(PortCandidatesTest, RefreshGivesEveryChoiceButStayItsCandidatesWithFailOverOff) {
    struct Case {
        int choice;
        const char* list;
    };
    // Stay publishes no list at all, hence "none" rather than an empty list.
    const Case cases[] = {
        {ChoiceStay, "none"}, {ChoiceFastest, "c:3,b:2"}, {ChoiceRotate, "c:3,b:2"}, {ChoiceSite, "c:3,b:2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // SetUp does not reset the relays, the shared table or the servers table, so each case
        // clears them by hand before starting.
        SetUp();
        relays = RunningRelays();
        std::fill(memory.begin(), memory.end(), 0);
        ASSERT_EQ(StartPortServersTable(servers.data(), PortServersMappingSize), 1);
        ports.rows[0].failover = 0;
        ports.rows[0].choice = c.choice;
        Start();
        EXPECT_EQ(PublishedList(), c.list);
        EXPECT_EQ(ports.rows[0].candidates.size(), c.choice == ChoiceStay ? 0u : 2u);

        // Row 2 is c:3; once Dead it leaves, leaving b:2 alone and one signal, except under Stay,
        // which had nothing to change.
        SetServerStatus(&catalogue, MyProxyServersSlot, 2, StatusDead);  // c:3
        RefreshPortCandidates(&catalogue, &ports, view, &relays);
        EXPECT_EQ(PublishedList(), c.choice == ChoiceStay ? "none" : "b:2");
        EXPECT_EQ(relays.signalled.size(), c.choice == ChoiceStay ? 0u : 1u);
    }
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
    // The list is published but empty: cur:1 and c:3 are Dead, b:2 is now the port's server and
    // d:4 is untested.
    EXPECT_EQ(PublishedList(), "") << "the only other Alive server failed";
    EXPECT_EQ(relays.signalled.size(), 1u);
    EXPECT_EQ(StatusOf(MyProxyServersSlot, "cur:1"), "cur:1|Http|Dead|40|2024.5.6 7:8");
    EXPECT_EQ(StatusOf(MyProxyServersSlot, "c:3"), "c:3|Http|Dead|10|2024.5.6 7:8");
    EXPECT_EQ(StatusOf(MyProxyServersSlot, "b:2"), "b:2|Http|Alive|90|");
    EXPECT_EQ(StatusOf(NewSlot, "n:5"), "n:5|Http|Alive|5|");
    // Marking changes row contents only; cur:1 keeps row 0.
    EXPECT_EQ(catalogue.lists[MyProxyServersSlot].Row(0).address, "cur:1") << "the rows stay where they are";
}

TEST_F(PortCandidatesTest, NewsThePortCannotFollowChangesNothingButTheMarks) {
    struct Case {
        const char* what;
        FailoverNews news;
        const char* server;  // the port's afterwards
        const char* cStatus;
    };
    // The first two serving addresses are not in the port's category, so the port stays and c:3
    // keeps Alive. "CUR:1" matches the port's own server despite its case, so the port stays but
    // c:3 is marked Dead. A server both failed and serving is kept Alive and followed.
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
        // Looked up by address each time, since SetUp rebuilds the rows.
        int row = catalogue.lists[MyProxyServersSlot].RowOfAddress("c:3");
        EXPECT_EQ(ServerCellText(catalogue.lists[MyProxyServersSlot].Row(row), StatusColumn), c.cStatus);
    }
}

// A port whose servers are checked leaves the failed servers' marks to
// their checks: each is due at once, none is marked Dead by the news; the
// port follows to the server that served all the same. Without the checks
// the news mark them as ever.
TEST_F(PortCandidatesTest, ACheckedPortHandsTheFailedServersToTheirChecksInsteadOfMarkingThemDead) {
    struct Case {
        const char* what;
        int withChecks;
        const char* curStatus;  // the failed servers' afterwards
        std::vector<std::string> dueAtOnce;
    };
    const Case cases[] = {
        {"checked", 1, "Alive", {"cur:1", "c:3"}},
        {"no checks given", 0, "Dead", {}},
    };
    // The time given to the checks, separate from the wall-clock time in now.
    const CheckClock clock = 1000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Start();
        HealthChecks checks;
        std::vector<CheckedServerKey> keys = {{"cur:1", ""}, {"c:3", ""}, {"b:2", ""}};
        SetPortCheckPlan(&checks, 9800, 1, keys, 0);
        // Marks port 9800 as used a minute before clock, so its plan is active before the news
        // arrives.
        NotePortUsed(&checks, 9800, clock - 60000);
        // Steps one second at a time through the first-check window, answering each due check
        // Alive at 50, so that every key has a result before the news and later due checks come
        // only from the news.
        for (CheckClock at = clock - 60000; at <= clock - 60000 + FirstCheckWithinMs; at += 1000)
            for (const CheckedServerKey& key : TakeDueChecks(&checks, at)) NoteCheckResult(&checks, key, CheckAlive, 50, at);
        // Passing the checks hands the failed servers to them; with nullptr they are marked Dead
        // as in the other cases.
        FollowPortFailover(&catalogue, &ports, 0, News("b:2", {"cur:1", "c:3"}), now, view, &relays,
                           c.withChecks ? &checks : nullptr, clock);
        EXPECT_EQ(ports.rows[0].server.address, "b:2");
        // Row 0 is cur:1, one of the failed servers.
        EXPECT_EQ(ServerCellText(catalogue.lists[MyProxyServersSlot].Row(0), StatusColumn), c.curStatus);
        std::vector<std::string> due;
        // b:2 served, so only the two failed servers become due, in the order the news gave them.
        for (const CheckedServerKey& key : TakeDueChecks(&checks, clock)) due.push_back(key.address);
        EXPECT_EQ(due, c.dueAtOnce);
    }
}

TEST(CandidateWatchTest, PassesEveryChangeOnAndNotesThoseThatMayChangeCandidates) {
    RecordingView view;
    CandidateWatch watch;
    watch.next = &view;
    ProxyCatalogue catalogue;
    // Installing the watch before the catalogue is built sends InitCatalogue's own changes through
    // it; resetting stale and events afterwards keeps them out of the steps.
    InitCatalogue(&catalogue, &watch);
    watch.stale = 0;
    view.events.clear();
    struct Step {
        const char* what;
        void (*change)(ProxyCatalogue*);
        int stale;
    };
    // Only the label refresh leaves the candidates as they were; adding or removing rows or
    // categories and changing a status all set stale.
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
        // Each change still reaches the next view, whether or not it marks the candidates stale.
        EXPECT_GT(view.events.size(), before) << "the view is told as before";
    }
}

// A relay reports the servers that refused their login: the rows with that
// address and user name in the port's category are "Login refused", not
// Dead, and leave the candidates; the port follows to the server that
// served.
TEST_F(PortCandidatesTest, ServersThatRefusedTheirLoginAreMarkedSoAndLeaveTheCandidates) {
    // bob and eve share address and type and differ only in login; bob is also added to NewSlot,
    // outside the port's category.
    ProxyServer bob = ServerOf("gate:9", Socks, StatusAlive);
    bob.login = ServerLogin{"bob", "wrong"};
    ProxyServer eve = bob;
    eve.login = ServerLogin{"eve", "right"};
    AddServerRow(&catalogue, MyProxyServersSlot, bob);
    AddServerRow(&catalogue, MyProxyServersSlot, eve);
    AddServerRow(&catalogue, NewSlot, bob);
    ports.rows[0].proxyMode = 1;
    Start();
    // With proxyMode set, the published servers begin with the port's own server, followed by the
    // candidates, with logins shown as user@address.
    ASSERT_EQ(PublishedServers(), "cur:1,c:3,b:2,bob@gate:9,eve@gate:9");

    // gate:9 is also in the failed list, so the refusal must decide its mark; "GATE:9" differs
    // from the row only in case.
    FailoverNews news = News("c:3", {"cur:1", "gate:9"});
    news.refusedCount = 2;
    std::strcpy(news.refused[0].server, "GATE:9");
    std::strcpy(news.refused[0].userName, "bob");
    std::strcpy(news.refused[1].server, "n:5");  // in another category
    std::strcpy(news.refused[1].userName, "x");
    FollowPortFailover(&catalogue, &ports, 0, news, now, view, &relays);
    EXPECT_EQ(StatusOf(MyProxyServersSlot, "cur:1"), "cur:1|Http|Dead|40|2024.5.6 7:8");
    const ServerList& mine = catalogue.lists[MyProxyServersSlot];
    // The refusal matches address and user name, so bob is "Login refused" instead of Dead and
    // eve, at the same address, stays Alive.
    EXPECT_EQ(ServerCellText(mine.Row(mine.RowOfServer("gate:9", "bob")), StatusColumn), "Login refused");
    EXPECT_EQ(ServerCellText(mine.Row(mine.RowOfServer("gate:9", "eve")), StatusColumn), "Alive");
    // The NewSlot copy of bob has no delay, hence the empty field, and keeps Alive because
    // refusals reach only the port's category.
    EXPECT_EQ(StatusOf(NewSlot, "gate:9"), "gate:9|Socks|Alive||") << "only the port's category";
    EXPECT_EQ(StatusOf(NewSlot, "n:5"), "n:5|Http|Alive|5|");
    EXPECT_EQ(ports.rows[0].server.address, "c:3");
    // c:3 now heads the list as the port's server; cur:1 is Dead and bob refused, so only b:2 and
    // eve follow.
    EXPECT_EQ(PublishedServers(), "c:3,b:2,eve@gate:9");

    // A refusal alone, nothing moved: the mark, and the port stays.
    ProxyServer ann = eve;
    ann.login = ServerLogin{"ann", "x"};
    AddServerRow(&catalogue, MyProxyServersSlot, ann);
    // A value-initialised news with moved at 0 and nothing failed: the port must not move, yet the
    // refusal still marks.
    FailoverNews refusal = {};
    refusal.refusedCount = 1;
    std::strcpy(refusal.refused[0].server, "gate:9");
    std::strcpy(refusal.refused[0].userName, "ann");
    FollowPortFailover(&catalogue, &ports, 0, refusal, now, view, &relays);
    EXPECT_EQ(ServerCellText(mine.Row(mine.RowOfServer("gate:9", "ann")), StatusColumn), "Login refused");
    EXPECT_EQ(ports.rows[0].server.address, "c:3");
}

// The port's server is found again by its address and user name, or, for
// one stored without a user name, by its address alone; the relay is told
// its type and login as the catalogue holds them.
TEST_F(PortCandidatesTest, ThePortsServerIsFoundByItsIdentityAndTravelsWithItsTypeAndLogin) {
    ProxyServer bob = ServerOf("gate:9", Socks, StatusAlive);
    bob.login = ServerLogin{"bob", "b-pass"};
    ProxyServer eve = ServerOf("gate:9", Http, StatusAlive);
    eve.login = ServerLogin{"eve", "e-pass"};
    AddServerRow(&catalogue, NewSlot, bob);
    AddServerRow(&catalogue, NewSlot, eve);
    struct Case {
        const char* userName;  // as config.ini stored it
        const char* published;
    };
    const Case cases[] = {
        {"eve", "H:eve:e-pass@gate:9"},
        {"", "S:bob:b-pass@gate:9"},      // the first row with the address
        {"gone", "H:gone:@gate:9"},       // no such row: what the port knew
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userName);
        ProxyServer stored = ServerOf("gate:9", Http, StatusUntested);
        stored.login.userName = c.userName;
        ProxyServer found = stored;
        // found starts as a copy of stored, so when no row matches, the port keeps what it knew,
        // as the "gone" case expects.
        FindPortServer(&catalogue, stored, &found);
        PortServers setting;
        MappedPort port;
        port.server = found;
        setting = PortServersOf(port);
        // Builds S: or H: from the protocol, then user:password@ only for a shared login, then the
        // address.
        std::string text = setting.servers[0].protocol == ServerProtocolSocks ? "S:" : "H:";
        if (HasSharedLogin(&setting.servers[0].login))
            text += std::string(setting.servers[0].login.userName) + ":" + setting.servers[0].login.password + "@";
        EXPECT_EQ(text + setting.servers[0].address, c.published);
    }

    // Refreshed, the port takes the login as the catalogue holds it now.
    SetPortServer(&ports, 0, ServerOf("gate:9", Http, StatusUntested));
    ports.rows[0].server.login.userName = "eve";
    Start();
    EXPECT_EQ(ports.rows[0].server.login.password, "e-pass");
    // Changing eve's row to Socks with a new password must reach the port on the next refresh and
    // signal once.
    EditServerRow(&catalogue, NewSlot, catalogue.lists[NewSlot].RowOfServer("gate:9", "eve"), "gate:9", Socks,
                  ServerLogin{"eve", "new"});
    RefreshPortCandidates(&catalogue, &ports, view, &relays);
    EXPECT_EQ(ports.rows[0].server.login.password, "new");
    EXPECT_EQ(ports.rows[0].server.type, Socks);
    EXPECT_EQ(relays.signalled.size(), 1u);
}
