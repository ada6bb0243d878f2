// Where the health checks meet the ports and the catalogue: the ports
// checked and their servers, the rows a verdict writes, the server a check
// probes, and the moves of a port whose choice is Fastest.
#include "manager/window/port_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/catalogue/catalogue_fixture.h"

static const CheckClock Second = 1000;
static const CheckClock Minute = 60 * Second;
static const CheckClock Hour = 60 * Minute;

static ProxyServer Server(const char* address, const char* userName = "") {
    ProxyServer server = ServerOf(address, Http, StatusAlive);
    server.login.userName = userName;
    if (*userName != 0) server.login.password = "secret";
    return server;
}

static MappedPort Port(const char* number, int failover, int choice, const char* server,
                       const std::vector<const char*>& candidates) {
    MappedPort port;
    port.name = number;
    port.number = number;
    port.server = Server(server);
    port.failover = failover;
    port.choice = choice;
    for (const char* candidate : candidates) port.candidates.push_back(Server(candidate));
    return port;
}

static std::vector<std::string> Addresses(const std::vector<CheckedServerKey>& keys) {
    std::vector<std::string> addresses;
    for (const CheckedServerKey& key : keys) addresses.push_back(key.address);
    return addresses;
}

// The servers handed out at now, each answered good at once.
static std::vector<std::string> DueNow(HealthChecks* checks, CheckClock now) {
    std::vector<CheckedServerKey> due = TakeDueChecks(checks, now);
    for (const CheckedServerKey& key : due) NoteCheckResult(checks, key, CheckAlive, 100, now);
    return Addresses(due);
}

// Every server handed out from `from` to `to`, a second apart, each once.
static std::vector<std::string> DueWithin(HealthChecks* checks, CheckClock from, CheckClock to) {
    std::vector<std::string> all;
    for (CheckClock now = from; now <= to; now += Second)
        for (const std::string& address : DueNow(checks, now))
            if (std::find(all.begin(), all.end(), address) == all.end()) all.push_back(address);
    std::sort(all.begin(), all.end());
    return all;
}

TEST(PortChecks, APortIsCheckedWithFailOverOnOrAChoiceOtherThanStayWithItsServerAndCandidates) {
    struct Case {
        int failover;
        int choice;
        const char* server;
        int checked;
        std::vector<std::string> servers;
    } cases[] = {
        {0, ChoiceStay, "a:1", 0, {"a:1", "b:2"}},
        {1, ChoiceStay, "a:1", 1, {"a:1", "b:2"}},
        {0, ChoiceFastest, "a:1", 1, {"a:1", "b:2"}},
        {0, ChoiceRotate, "a:1", 1, {"a:1", "b:2"}},
        {0, ChoiceSite, "a:1", 1, {"a:1", "b:2"}},
        {1, ChoiceFastest, NoServerText, 1, {"b:2"}},  // no current server
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.failover) + " " + std::to_string(c.choice) + " " + c.server);
        MappedPort port = Port("9800", c.failover, c.choice, c.server, {"b:2"});
        EXPECT_EQ(IsPortChecked(port), c.checked);
        EXPECT_EQ(Addresses(PortCheckServers(port)), c.servers);
    }
}

class PortChecksSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCatalogue(&catalogue, nullptr);
        InitPortList(&ports, nullptr);
        for (const char* address : {"a:1", "b:2", "c:3", "d:4", "e:5"})
            AddServerRow(&catalogue, MyProxyServersSlot, Server(address));
    }
    int Sync(CheckClock now) { return SyncPortCheckPlans(&checks, &sync, &ports, &catalogue, now); }

    ProxyCatalogue catalogue;
    MappedPortList ports;
    HealthChecks checks;
    CheckPlanSync sync;
};

// Only checked ports in use have their servers checked: a used port that
// is not checked, and a checked port nobody uses, see none.
TEST_F(PortChecksSyncTest, OnlyTheServersOfCheckedPortsInUseAreChecked) {
    AppendPortRow(&ports, Port("9800", 1, ChoiceStay, "a:1", {"b:2"}));
    AppendPortRow(&ports, Port("9801", 0, ChoiceStay, "c:3", {}));
    AppendPortRow(&ports, Port("9802", 0, ChoiceFastest, "d:4", {"e:5"}));
    EXPECT_EQ(Sync(0), 1);
    EXPECT_EQ(DueWithin(&checks, 0, 10 * Minute), std::vector<std::string>{}) << "nobody uses a port";

    NotePortUsed(&checks, 9800, 10 * Minute);
    NotePortUsed(&checks, 9801, 10 * Minute);
    EXPECT_EQ(DueWithin(&checks, 10 * Minute, 10 * Minute + FirstCheckWithinMs),
              (std::vector<std::string>{"a:1", "b:2"}))
        << "9801 is not checked, 9802 not used";
}

// A sync sets a plan only where the port changed, follows a port whose
// number changed, and drops the plan of a port removed.
TEST_F(PortChecksSyncTest, PlansFollowThePortsAndAreSetOnlyWhereTheyChanged) {
    AppendPortRow(&ports, Port("9800", 1, ChoiceStay, "a:1", {"b:2"}));
    struct Step {
        const char* what;
        void (*change)(MappedPortList*);
        int changed;
        std::vector<int> plans;
    };
    const Step steps[] = {
        {"first", [](MappedPortList*) {}, 1, {9800}},
        {"nothing", [](MappedPortList*) {}, 0, {9800}},
        {"new candidates", [](MappedPortList* p) { p->rows[0].candidates.push_back(Server("c:3")); }, 1, {9800}},
        {"fail-over off", [](MappedPortList* p) { p->rows[0].failover = 0; }, 1, {9800}},
        {"choice", [](MappedPortList* p) { p->rows[0].choice = ChoiceRotate; }, 1, {9800}},
        {"other number", [](MappedPortList* p) { p->rows[0].number = "9900"; }, 1, {9900}},
        {"a second port", [](MappedPortList* p) { AppendPortRow(p, Port("9801", 0, ChoiceStay, "e:5", {})); }, 1,
         {9900, 9801}},
        {"removed", [](MappedPortList* p) { RemovePortRow(p, 0); }, 1, {9801}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(&ports);
        EXPECT_EQ(Sync(Minute), step.changed);
        std::vector<int> plans;
        for (const PortCheckPlan& plan : checks.ports) plans.push_back(plan.port);
        std::sort(plans.begin(), plans.end());
        std::vector<int> expected = step.plans;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(plans, expected);
    }
    EXPECT_EQ(checks.ports[0].checked, 0);
}

// A server the checks marked Dead is still checked after it left the
// candidates, until the catalogue no longer holds it.
TEST_F(PortChecksSyncTest, ADeadServerIsCheckedUntilTheCatalogueDropsIt) {
    AppendPortRow(&ports, Port("9800", 1, ChoiceStay, "a:1", {"b:2"}));
    Sync(0);
    NotePortUsed(&checks, 9800, 0);
    for (int i = 0; i < FailedChecksToDead; ++i)
        NoteCheckResult(&checks, CheckedServerKey{"b:2", ""}, CheckDead, -1, Minute * (CheckClock)i);
    ports.rows[0].candidates.clear();  // b:2 is Dead now
    Sync(Hour);
    EXPECT_EQ(Addresses(checks.ports[0].servers), (std::vector<std::string>{"a:1", "b:2"}));
    RemoveServerRows(&catalogue, MyProxyServersSlot, {1});
    EXPECT_EQ(Sync(Hour), 1);
    EXPECT_EQ(Addresses(checks.ports[0].servers), std::vector<std::string>{"a:1"});
}

// A verdict is written where the server stands, in every category that
// holds it with its user name, one change told per row; a first failure
// writes nothing.
TEST(WriteCheckVerdict, WritesEveryRowOfTheServerInPlaceAsATestWould) {
    struct Case {
        CheckVerdict verdict;
        int delay;
        const char* mine;  // the row in "My Proxy Servers" afterwards
        int written;
    } cases[] = {
        {VerdictMarkAlive, 120, "b:2|Http|Alive|120|2024.5.6 7:8", 2},
        {VerdictMarkDead, -1, "b:2|Http|Dead||2024.5.6 7:8", 2},
        {VerdictMarkDead, 300, "b:2|Http|Dead|300|2024.5.6 7:8", 2},  // bytes came, none alive
        {VerdictMarkLoginRefused, 80, "b:2|Http|Login refused|80|2024.5.6 7:8", 2},
        {VerdictNone, 50, "b:2|Http|Untested|999|", 0},
    };
    const CheckTime time = {2024, 5, 6, 7, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mine);
        RecordingView view;
        ProxyCatalogue catalogue;
        InitCatalogue(&catalogue, &view);
        AddCategory(&catalogue, "Work");
        int work = catalogue.categories.back().slot;
        for (int slot : {MyProxyServersSlot, work}) {
            AddServerRow(&catalogue, slot, "a:1", Http, StatusAlive);
            // Letter case ignored: the same server.
            AddServerRow(&catalogue, slot, slot == work ? "B:2" : "b:2", Http, StatusUntested);
            SetServerDelay(&catalogue, slot, 1, 999);
            AddServerRow(&catalogue, slot, Server("b:2", "bob"));  // another identity
        }
        view.events.clear();
        EXPECT_EQ(WriteCheckVerdict(&catalogue, CheckedServerKey{"b:2", ""}, c.verdict, c.delay, time), c.written);
        EXPECT_EQ(RowSummary(catalogue, MyProxyServersSlot, 1), c.mine);
        EXPECT_EQ(RowSummary(catalogue, work, 1).substr(3), std::string(c.mine).substr(3)) << "rows stay in place";
        EXPECT_EQ(ServerCellText(catalogue.lists[work].Row(2), StatusColumn), "Alive") << "bob's row untouched";
        EXPECT_EQ(view.events.size(), (size_t)c.written) << "one change a row";
    }
}

// A check probes the catalogue's record of the server (its type and login
// now), else what a port holds of it.
TEST(FindCheckedServer, TakesTheCataloguesRecordThenThePorts) {
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, nullptr);
    MappedPortList ports;
    InitPortList(&ports, nullptr);
    ProxyServer inCatalogue = Server("gate:9", "bob");
    inCatalogue.type = Socks;
    inCatalogue.login.password = "new";
    AddServerRow(&catalogue, NewSlot, inCatalogue);
    AppendPortRow(&ports, Port("9800", 1, ChoiceStay, "gone:1", {}));
    ports.rows[0].candidates.push_back(Server("gate:9", "bob"));
    struct Case {
        CheckedServerKey key;
        int found;
        const char* password;
    } cases[] = {
        {{"GATE:9", "bob"}, 1, "new"},
        {{"gone:1", ""}, 1, ""},
        {{"gate:9", "eve"}, 0, ""},
        {{"other:1", ""}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.address + " " + c.key.userName);
        ProxyServer found;
        EXPECT_EQ(FindCheckedServer(&catalogue, &ports, c.key, &found), c.found);
        if (c.found) EXPECT_EQ(found.login.password, c.password);
    }
}

// "Fastest" moves on the smoothed delays: to a candidate faster by 30 % and
// 50 ms, never for less, and only a port whose choice it is.
TEST(FastestMove, MovesOnlyToAClearlyFasterCandidateOfAFastestPort) {
    struct Case {
        const char* what;
        int choice;
        std::vector<int> delays;  // smoothed: current, b:2, c:3; -1 for none
        const char* movesTo;      // "" for none
    } cases[] = {
        {"a far faster one", ChoiceFastest, {400, 200, 300}, "b:2"},
        {"10 % faster", ChoiceFastest, {400, 360, 380}, ""},
        {"30 % but under 50 ms", ChoiceFastest, {100, 60, -1}, ""},
        {"the fastest of two faster ones", ChoiceFastest, {1000, 500, 300}, "c:3"},
        {"current without a delay", ChoiceFastest, {-1, 500, 300}, "c:3"},
        {"none has a delay", ChoiceFastest, {-1, -1, -1}, ""},
        {"not Fastest", ChoiceRotate, {400, 100, 100}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MappedPort port = Port("9800", 1, c.choice, "a:1", {"b:2", "c:3"});
        HealthChecks checks;
        SetPortCheckPlan(&checks, 9800, 1, PortCheckServers(port), 0);
        const char* addresses[] = {"a:1", "b:2", "c:3"};
        for (int i = 0; i < 3; ++i)
            if (c.delays[i] >= 0) NoteCheckResult(&checks, CheckedServerKey{addresses[i], ""}, CheckAlive, c.delays[i], 0);
        ProxyServer to;
        int moves = FastestMove(&checks, port, &to);
        EXPECT_EQ(moves ? to.address : std::string(), c.movesTo);
    }
}
