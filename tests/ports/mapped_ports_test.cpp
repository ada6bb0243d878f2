/*
 * Tests the mapped-port list against FakeRelays and a zeroed byte buffer read as the shared port
 * table. Each operation on a MappedPortList row writes that port's SharedPortTable entry, then its
 * fail-over list and port-server settings behind the entries. It then either launches a relay or
 * sets the relay's event through RelayHost. FakeRelays records the launches and signals.
 * ReadFailoverList and ReadPortServers read back what a relay would see, including from
 * whileStarting during a launch, which shows that everything is written before the relay starts or
 * is woken.
 */
#include "manager/ports/mapped_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shared/failover_list.h"
#include "shared/port_servers.h"


// Plays the relays: a relay "runs" while its event name is in the set.
class FakeRelays : public RelayHost {
public:
    int OpenPortEvent(const char* eventName) override {
        // The name is kept so that SetAndClosePortEvent can record which port was signalled; the
        // return is nonzero only if that relay runs.
        opened = eventName;
        return running.count(eventName) != 0;
    }
    void SetAndClosePortEvent() override { signalled.push_back(Short(opened)); }
    void ClosePortEvent() override {}
    // whileStarting runs before the relay gets its event, so the table is seen as a just-launched
    // relay would see it. With slowStart only the process is marked as living, and RelayRuns stays
    // false.
    void StartRelay(const char* portText) override {
        started.push_back(portText);
        if (whileStarting) whileStarting();
        if (slowStart) {
            living.insert(std::atoi(portText));
            return;
        }
        char name[KernelNameSize];
        // PortEventName builds the kernel object name from the port text into a KernelNameSize
        // buffer, the same name that OpenPortEvent receives.
        PortEventName(portText, name);
        running.insert(name);
    }
    int RelayProcessLives(int port) override { return living.count(port) != 0; }
    int RelayRuns(const char* portText) override {
        char name[KernelNameSize];
        PortEventName(portText, name);
        return running.count(name) != 0;
    }
    void Run(const char* portText) {
        char name[KernelNameSize];
        PortEventName(portText, name);
        running.insert(name);
    }
    // Removes both the event and the process, as when a relay ends by itself, so its entry becomes
    // free to reuse.
    void End(const char* portText) {
        char name[KernelNameSize];
        PortEventName(portText, name);
        running.erase(name);
        living.erase(std::atoi(portText));
    }
    static std::string Short(const std::string& name) {
        // Strips the fixed prefix and the "_Event" suffix by their lengths, leaving the port text:
        // the name built for "9800x" becomes "9800x" again.
        return name.substr(std::strlen("Local\\Tessaron10_Port"), name.size() - std::strlen("Local\\Tessaron10_Port") -
                                                                       std::strlen("_Event"));
    }
    // With slowStart a started relay's process lives but has no event yet,
    // as right after its launch.
    bool slowStart = false;
    // Runs inside each launch: the window may serve other calls meanwhile.
    std::function<void()> whileStarting;
    // Ports whose launched process lives, filled only in slowStart mode and keyed by the parsed
    // number.
    std::set<int> living;
    std::set<std::string> running;
    std::string opened;
    std::vector<std::string> started;
    std::vector<std::string> signalled;
};

// Servers without a login as the catalogue gives them.
static ProxyServer Server(const char* address, ServerType type = Http) { return ServerOf(address, type, StatusAlive); }
// Each server is alive and without a login, of type Http.
static std::vector<ProxyServer> Servers(std::initializer_list<const char*> addresses) {
    std::vector<ProxyServer> servers;
    for (const char* address : addresses) servers.push_back(Server(address));
    return servers;
}
static std::vector<std::string> Addresses(const std::vector<ProxyServer>& servers) {
    std::vector<std::string> addresses;
    for (const ProxyServer& server : servers) addresses.push_back(server.address);
    return addresses;
}
// The same candidates for ports of either reach.
static ServerCandidates Either(const std::vector<ProxyServer>& servers) { return ServerCandidates{servers, servers}; }

// A row's state as its status column shows it.
static void SetStatus(MappedPort* port, const char* status) {
    // The exact texts "Enabled" and "Disabled" become states. Any other text, for example
    // "enabled" or "", is kept as PortStateAsStored along with the text, which the status cell
    // shows as it is.
    port->storedStatus.clear();
    if (std::strcmp(status, PortEnabledText) == 0) {
        port->state = PortEnabled;
    } else if (std::strcmp(status, PortDisabledText) == 0) {
        port->state = PortDisabled;
    } else {
        port->state = PortStateAsStored;
        port->storedStatus = status;
    }
}

// Each test gets a list without an observer and a zero-filled mapping of SharedTableSize bytes.
// The table is read from the start of that mapping, and the view's size tells the code how much
// room there is for the fail-over lists after the entries.
class MappedPortsTest : public ::testing::Test {
protected:
    void SetUp() override { InitPortList(&list, nullptr); }
    // AppendPortRow adds at the end, so rows keep the order of the Add calls, unlike
    // AddMappedPort, which puts the new row on top.
    void Add(const char* name, const char* number, const char* status = "Disabled", const char* server = "None") {
        MappedPort port;
        port.name = name;
        port.number = number;
        SetStatus(&port, status);
        port.server = Server(server);
        AppendPortRow(&list, port);
    }
    std::vector<std::string> Numbers() const {
        std::vector<std::string> numbers;
        for (const MappedPort& row : list.rows) numbers.push_back(row.number);
        return numbers;
    }
    MappedPortList list;
    // The mapping's size: the entries, then the fail-over lists.
    std::vector<char> memory = std::vector<char>(SharedTableSize, 0);
    SharedPortTable& table = *(SharedPortTable*)memory.data();
    PortTableView view = {&table, SharedTableSize};
    FakeRelays relays;
};

TEST_F(MappedPortsTest, NewPortGoesOnTopStoppedAndSameValueIsRefused) {
    // The third add is refused because "09800" has the same value as 9800. Only two rows remain,
    // the newest first, stopped, with server "None", and nothing is launched.
    AddMappedPort(&list, "Web", "9800");
    AddMappedPort(&list, "Mail", "9801");
    AddMappedPort(&list, "Again", "09800");
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows[0].name, "Mail");
    EXPECT_EQ(PortStatusText(list.rows[0]), "Disabled");
    EXPECT_EQ(list.rows[0].server.address, "None");
    EXPECT_TRUE(relays.started.empty());
}

TEST_F(MappedPortsTest, EnablingWritesTheEntryThenStartsTheRelay) {
    // The relay is launched with the full text "9800x", while the entry holds the number 9800. The
    // first start sets no event because the relay creates it; a second enable while it runs only
    // sets the event, and disabling clears inUse and enabled.
    Add("Web", "9800x", "Disabled", "10.0.0.5:3128");
    SetPortEnabled(&list, 0, 1, view, &relays);
    EXPECT_EQ(relays.started, std::vector<std::string>{"9800x"});
    EXPECT_TRUE(relays.signalled.empty());  // the relay creates its event itself
    EXPECT_EQ(table.ports[0].inUse, 1);
    EXPECT_EQ(table.ports[0].port, 9800);
    EXPECT_STREQ(table.ports[0].server, "10.0.0.5:3128");
    EXPECT_EQ(table.ports[0].enabled, 1);

    // Again while it runs: only the event is set.
    SetPortEnabled(&list, 0, 1, view, &relays);
    EXPECT_EQ(relays.started.size(), 1u);
    EXPECT_EQ(relays.signalled, std::vector<std::string>{"9800x"});

    SetPortEnabled(&list, 0, 0, view, &relays);
    EXPECT_EQ(table.ports[0].inUse, 0);
    EXPECT_EQ(table.ports[0].enabled, 0);
}

TEST_F(MappedPortsTest, DisablingAStoppedPortDoesNothing) {
    // A port that never ran has no entry and no relay, so disabling it signals and launches
    // nothing.
    Add("Web", "9800");
    SetPortEnabled(&list, 0, 0, view, &relays);
    EXPECT_TRUE(relays.started.empty());
    EXPECT_TRUE(relays.signalled.empty());
    EXPECT_EQ(table.ports[0].inUse, 0);
}

TEST_F(MappedPortsTest, SeventeenthRunningPortStaysStopped) {
    // The table holds PortEntryCount entries, which the 16 launches show. The seventeenth port
    // finds no free entry and is not launched, and entries 0..15 keep ports 9000..9015.
    for (int i = 0; i < 17; ++i) {
        std::string number = std::to_string(9000 + i);
        Add("p", number.c_str());
        SetPortEnabled(&list, i, 1, view, &relays);
    }
    EXPECT_EQ(relays.started.size(), 16u);
    for (int i = 0; i < PortEntryCount; ++i) EXPECT_EQ(table.ports[i].port, 9000 + i);
}

TEST_F(MappedPortsTest, RelaysStillStartingKeepTheirEntriesFromASeventeenthPort) {
    // With slowStart no relay has an event yet, but its process lives, and that keeps its entry
    // taken, so the seventeenth row still cannot claim one.
    relays.slowStart = true;
    for (int i = 0; i <= PortEntryCount; ++i) Add("p", std::to_string(9000 + i).c_str(), "Enabled");
    StartEnabledPorts(&list, view, &relays);
    EXPECT_EQ(relays.started.size(), 16u);
    for (int i = 0; i < PortEntryCount; ++i) {
        EXPECT_EQ(table.ports[i].inUse, 1);
        EXPECT_EQ(table.ports[i].port, 9000 + i);
    }
}

TEST_F(MappedPortsTest, EntryLeftByARelayThatEndedIsReused) {
    Add("Web", "9800", "Disabled", "a:1");
    SetPortEnabled(&list, 0, 1, view, &relays);
    // After the relay ends, re-enabling finds the port's old entry 0 and overwrites it with the
    // new server, instead of taking entry 1.
    relays.End("9800");  // e.g. it could not bind, and ended by itself
    SetPortServer(&list, 0, Server("b:2"));
    SetPortEnabled(&list, 0, 1, view, &relays);
    EXPECT_EQ(relays.started.size(), 2u);
    EXPECT_STREQ(table.ports[0].server, "b:2");
    EXPECT_EQ(table.ports[1].inUse, 0);  // no second entry for the same port
}

TEST_F(MappedPortsTest, FullTableFreesEntriesWithoutARunningRelay) {
    // All 16 entries are taken; then the relays of 9003 and 9007 end. The new port takes the
    // lowest freed entry, 3, while entry 7 is cleared. Entries whose relays still run, such as 8,
    // keep their ports.
    for (int i = 0; i < PortEntryCount; ++i) {
        std::string number = std::to_string(9000 + i);
        Add("p", number.c_str());
        SetPortEnabled(&list, i, 1, view, &relays);
    }
    relays.End("9003");
    relays.End("9007");
    Add("late", "9100");
    SetPortEnabled(&list, PortEntryCount, 1, view, &relays);
    EXPECT_EQ(relays.started.back(), "9100");
    EXPECT_EQ(table.ports[3].port, 9100);
    EXPECT_EQ(table.ports[7].inUse, 0);
    EXPECT_EQ(table.ports[8].inUse, 1);  // running relays keep theirs
}

TEST_F(MappedPortsTest, SwitchGoesToEverySelectedRowAndToRunningRelaysOnly) {
    Add("a", "9800");
    Add("b", "9801");
    Add("c", "9802");
    // Rows 0 and 2 start and take entries 0 and 1; row 1 stays stopped.
    SetPortEnabled(&list, 0, 1, view, &relays);
    SetPortEnabled(&list, 2, 1, view, &relays);
    // Every selected row takes the new server, but only running ports have their entries written
    // and their events set, in row order: 9800, then 9802.
    SwitchSelectedPorts(&list, {0, 1, 2}, Server("10.0.0.9:8080"), {}, view, &relays);
    for (const MappedPort& row : list.rows) EXPECT_EQ(row.server.address, "10.0.0.9:8080");
    EXPECT_STREQ(table.ports[0].server, "10.0.0.9:8080");
    EXPECT_STREQ(table.ports[1].server, "10.0.0.9:8080");
    EXPECT_EQ(relays.signalled, (std::vector<std::string>{"9800", "9802"}));

    // The stopped one starts later with the server it was given.
    SetPortEnabled(&list, 1, 1, view, &relays);
    EXPECT_STREQ(table.ports[2].server, "10.0.0.9:8080");
}

// A 60-character host with ":3128", cut to the entry's 63 characters,
// would reach the relay as port 31: such a server neither starts a port
// nor switches one, and the ports keep what they had.
TEST_F(MappedPortsTest, ServerLongerThanAnEntryNeitherStartsNorSwitches) {
    // 58 characters plus ":3128" is exactly the entry's 63 characters; 60 plus ":3128" is 65 and
    // is refused with PortServerTooLong. A refused start takes no entry, so entry 0 is still free
    // for row 1, and a row whose server is "None" starts normally.
    std::string fits = std::string(58, 'h') + ":3128";     // 63 characters
    std::string tooLong = std::string(60, 'h') + ":3128";  // 65
    Add("a", "9800", "Disabled", tooLong.c_str());
    Add("b", "9801", "Disabled", fits.c_str());
    Add("c", "9802", "Enabled", "None");
    EXPECT_EQ(SetPortEnabled(&list, 0, 1, view, &relays), PortServerTooLong);
    EXPECT_TRUE(relays.started.empty());
    EXPECT_EQ(FindFreePortEntry(&table), 0) << "no entry taken";
    EXPECT_EQ(SetPortEnabled(&list, 1, 1, view, &relays), PortsDone);
    EXPECT_EQ(std::string(table.ports[0].server), fits);
    EXPECT_EQ(SetPortEnabled(&list, 2, 1, view, &relays), PortsDone);

    // A switch to the too-long server changes nothing: neither rows nor entries change, and no
    // event is set.
    relays.signalled.clear();
    EXPECT_EQ(SwitchSelectedPorts(&list, {1, 2}, Server(tooLong.c_str()), {}, view, &relays), PortServerTooLong);
    EXPECT_EQ(list.rows[1].server.address, fits);
    EXPECT_EQ(list.rows[2].server.address, "None");
    EXPECT_EQ(std::string(table.ports[0].server), fits);
    EXPECT_STREQ(table.ports[1].server, "None");
    EXPECT_TRUE(relays.signalled.empty());

    // Started together: the others start, the outcome tells of the one refused.
    relays.started.clear();
    // Rows 1 and 2 already run, so nothing is launched, but the outcome still reports row 0's
    // refusal.
    EXPECT_EQ(SetSelectedPortsEnabled(&list, {0, 1, 2}, 1, view, &relays), PortServerTooLong);
    EXPECT_TRUE(relays.started.empty()) << "the other two run already";
    list.rows[0].state = PortEnabled;
    relays.End("9801");
    // StartEnabledPorts launches only rows whose state is PortEnabled. Row 1 is launched only
    // after its state is set below, while row 0's server keeps the outcome at PortServerTooLong on
    // both calls.
    EXPECT_EQ(StartEnabledPorts(&list, view, &relays), PortServerTooLong);
    EXPECT_EQ(relays.started, (std::vector<std::string>{}));
    list.rows[1].state = PortEnabled;
    EXPECT_EQ(StartEnabledPorts(&list, view, &relays), PortServerTooLong);
    EXPECT_EQ(relays.started, (std::vector<std::string>{"9801"}));
}

TEST_F(MappedPortsTest, EditMovesARunningRelayOnlyWhenTheNumberChanges) {
    Add("Web", "8080", "Enabled");
    SetPortEnabled(&list, 0, 1, view, &relays);
    // "08080" has the same value as 8080, so the stored text stays "8080" and the running relay is
    // neither signalled nor relaunched.
    EditMappedPort(&list, 0, PortEdit{"Renamed", "08080", 0, {}}, view, &relays);
    EXPECT_EQ(list.rows[0].name, "Renamed");
    EXPECT_EQ(list.rows[0].number, "8080");  // same value: the text stays
    EXPECT_EQ(relays.started.size(), 1u);
    EXPECT_TRUE(relays.signalled.empty());

    // A new number signals the old relay and launches a new one. The entry moves to 8081, enabled,
    // and 8080 has no entry any more.
    EditMappedPort(&list, 0, PortEdit{"Renamed", "8081", 0, {}}, view, &relays);
    EXPECT_EQ(list.rows[0].number, "8081");
    EXPECT_EQ(relays.signalled, std::vector<std::string>{"8080"});  // the old relay is told to end
    EXPECT_EQ(relays.started.back(), "8081");
    EXPECT_EQ(table.ports[FindPortEntry(&table, 8081)].enabled, 1);
    EXPECT_EQ(FindPortEntry(&table, 8080), NoPortEntry);
}

TEST_F(MappedPortsTest, EditOfAStoppedPortStartsNothing) {
    // A stopped port's edit only changes the row: no launch and no entry.
    Add("Web", "8080", "Disabled");
    EditMappedPort(&list, 0, PortEdit{"Web", "8081", 0, {}}, view, &relays);
    EXPECT_EQ(list.rows[0].number, "8081");
    EXPECT_TRUE(relays.started.empty());
}

TEST_F(MappedPortsTest, RemoveStopsAndDeletesEverySelectedRow) {
    Add("a", "1");
    Add("b", "2");
    Add("c", "3");
    Add("d", "4");
    // Only row 1, port "2", runs, so removing rows 1 and 2 signals just "2" and frees its entry;
    // rows "1" and "4" remain in order.
    SetPortEnabled(&list, 1, 1, view, &relays);
    RemoveSelectedPorts(&list, {1, 2}, view, &relays);
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(relays.signalled, std::vector<std::string>{"2"});
    EXPECT_EQ(FindPortEntry(&table, 2), NoPortEntry);
}

TEST_F(MappedPortsTest, StartUpStartsExactlyTheEnabledRows) {
    // Only rows whose status is exactly "Enabled" start; "enabled" is a stored text, not the
    // enabled state.
    Add("a", "1", "Enabled");
    Add("b", "2", "Disabled");
    Add("c", "3", "enabled");
    Add("d", "4", "Enabled");
    StartEnabledPorts(&list, view, &relays);
    EXPECT_EQ(relays.started, (std::vector<std::string>{"1", "4"}));
}

TEST_F(MappedPortsTest, StartUpStartsEveryStoredEnabledRowEvenIfTheMonitorMarksThemMeanwhile) {
    Add("a", "1", "Enabled");
    Add("b", "2", "Enabled");
    Add("c", "3", "Enabled");
    // The monitor's first pass, served while the first relay is launched:
    // none of the relays has its event yet.
    relays.slowStart = true;
    // The callback disables every row while the first relay is launched. Rows 2 and 3 still start,
    // which shows the rows to start are settled before the first launch. slowStart keeps the
    // relays without events meanwhile.
    relays.whileStarting = [&] {
        for (MappedPort& row : list.rows) row.state = PortDisabled;
    };
    StartEnabledPorts(&list, view, &relays);
    EXPECT_EQ(relays.started, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(MappedPortsTest, NotifyAllRelaysSetsOnlyRunningOnes) {
    Add("a", "1");
    Add("b", "2");
    // Only port 2 has an event; notifying all rows sets it alone and launches nothing.
    relays.Run("2");
    NotifyAllRelays(&list, &relays);
    EXPECT_EQ(relays.signalled, std::vector<std::string>{"2"});
}

TEST(PortCells, StatusTextAndIconFollowTheState) {
    struct Case {
        const char* status;
        const char* shown;
        int icon;
    };
    // Icon 0 is Enabled, 1 is Disabled and 2 any stored text, including the empty one; the cell
    // shows the stored text as it is.
    const Case cases[] = {{"Enabled", "Enabled", 0}, {"Disabled", "Disabled", 1}, {"enabled", "enabled", 2}, {"", "", 2}};
    for (const Case& c : cases) {
        MappedPort port;
        SetStatus(&port, c.status);
        EXPECT_EQ(PortCellText(port, PortStatusColumn), c.shown) << c.status;
        EXPECT_EQ(PortStatusIcon(port), c.icon) << c.status;
    }
}

// The Current Server column of a rotating port counts its servers (the
// current one and its candidates); every other choice shows the server,
// and the row keeps its server whatever the column shows.
TEST(PortCells, TheServerColumnShowsARotatingPortsServerCount) {
    // A rotating port counts its server plus its candidates, for example a:1 with b:2 and c:3
    // makes 3. A "None" server shows "None" even when rotating, and the row's server is left
    // untouched either way.
    struct Case {
        int choice;
        const char* server;
        std::initializer_list<const char*> candidates;
        const char* shown;
    };
    const Case cases[] = {
        {ChoiceStay, "a:1", {"b:2", "c:3"}, "a:1"},
        {ChoiceFastest, "a:1", {"b:2", "c:3"}, "a:1"},
        {ChoiceSite, "a:1", {"b:2", "c:3"}, "a:1"},
        {ChoiceRotate, "a:1", {"b:2", "c:3"}, "Rotating (3 servers)"},
        {ChoiceRotate, "a:1", {}, "Rotating (1 server)"},
        {ChoiceRotate, "None", {}, "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.choice) + " " + c.server);
        MappedPort port;
        port.choice = c.choice;
        port.server = Server(c.server);
        port.candidates = Servers(c.candidates);
        EXPECT_EQ(PortCellText(port, PortServerColumn), c.shown);
        EXPECT_EQ(port.server.address, c.server);
    }
}

// Tells what the view is told of the Current Server cells.
class ServerCellView : public PortListObserver {
public:
    // Records only redraws of the Current Server column, by row.
    void PortCellChanged(int row, int column) override {
        if (column == PortServerColumn) told.push_back(row);
    }
    std::vector<int> told;
};

// New candidates change a rotating port's count: its cell is redrawn when
// their number changes, and no other port's.
TEST(PortCells, ARotatingPortsCellIsRedrawnWhenItsNumberOfServersChanges) {
    // Row 0 rotates and row 1 chooses the fastest, and neither runs. Row 0 starts with a count of
    // 1, then has 3, 3 again and finally 2, so it is redrawn on the first and last steps only. Row
    // 1's cell shows its server, so new candidates never redraw it, and the final cell reads a:1
    // plus c:3.
    ServerCellView cells;
    MappedPortList list;
    InitPortList(&list, &cells);
    FakeRelays relays;
    std::vector<char> memory(SharedTableSize, 0);
    PortTableView view = {(SharedPortTable*)memory.data(), SharedTableSize};
    for (int choice : {ChoiceRotate, ChoiceFastest}) {
        MappedPort port;
        port.number = std::to_string(9800 + choice);
        port.choice = choice;
        port.server = Server("a:1");
        AppendPortRow(&list, port);
    }
    struct Step {
        const char* what;
        std::initializer_list<const char*> candidates;
        std::vector<int> told;
    };
    const Step steps[] = {
        {"two candidates", {"b:2", "c:3"}, {0}},
        {"others, as many", {"c:3", "d:4"}, {}},
        {"one", {"c:3"}, {0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        cells.told.clear();
        for (int row = 0; row < 2; ++row)
            SetPortServers(&list, row, list.rows[row].server, Servers(step.candidates), view, &relays);
        EXPECT_EQ(cells.told, step.told);
    }
    EXPECT_EQ(PortCellText(list.rows[0], PortServerColumn), "Rotating (2 servers)");
}

// ---- fail-over lists ----

// The list the relay of the port in entry reads, as "on:a,b" or "off:" ("none"
// without one).
static std::string ListFor(const std::vector<char>& memory, int entry, int port) {
    // ReadFailoverList fails for an entry whose list belongs to another port or has none, and that
    // shows here as "none".
    FailoverCandidates candidates;
    if (!ReadFailoverList(memory.data(), (unsigned)memory.size(), entry, port, &candidates)) return "none";
    std::string text = candidates.enabled ? "on:" : "off:";
    for (int i = 0; i < candidates.count; ++i) text += (i > 0 ? "," : "") + std::string(candidates.servers[i]);
    return text;
}

TEST_F(MappedPortsTest, AStartingRelayFindsItsListWholeAndAnEntryTakenAnewLosesTheOldOne) {
    // Row 0 has fail-over on and two candidates, and the callback reads its list from inside the
    // launch. Finding the list whole there shows it is written before the relay starts.
    Add("On", "9800", "Disabled", "a:1");
    Add("Off", "9801", "Disabled", "a:1");
    list.rows[0].failover = 1;
    list.rows[0].candidates = Servers({"b:2", "c:3"});
    std::string seenAtStart;
    relays.whileStarting = [&] { seenAtStart = ListFor(memory, 0, 9800); };
    SetPortEnabled(&list, 0, 1, view, &relays);
    EXPECT_EQ(seenAtStart, "on:b:2,c:3");

    // The entry goes to another port, without fail-over: the list is emptied.
    SetPortEnabled(&list, 0, 0, view, &relays);
    relays.End("9800");
    SetPortEnabled(&list, 1, 1, view, &relays);
    ASSERT_EQ(FindPortEntry(&table, 9801), 0);
    EXPECT_EQ(ListFor(memory, 0, 9800), "none");
    EXPECT_EQ(ListFor(memory, 0, 9801), "none");
}

TEST_F(MappedPortsTest, CandidatesReachARunningRelayOnlyWhenTheyChange) {
    Add("On", "9800", "Disabled", "a:1");
    Add("Stopped", "9801", "Disabled", "a:1");
    for (MappedPort& row : list.rows) row.failover = 1;
    SetPortEnabled(&list, 0, 1, view, &relays);
    struct Step {
        const char* what;
        int row;
        std::initializer_list<const char*> candidates;
        std::vector<std::string> signalled;
        const char* list;  // of the running port
    };
    // A running relay is signalled only when its candidates change, and order counts as a change.
    // An empty set still leaves an "on:" list. A stopped row keeps "d:4" on the row alone, without
    // a signal, until its start.
    const Step steps[] = {
        {"new candidates", 0, {"b:2", "c:3"}, {"9800"}, "on:b:2,c:3"},
        {"the same again", 0, {"b:2", "c:3"}, {}, "on:b:2,c:3"},
        {"another order", 0, {"c:3", "b:2"}, {"9800"}, "on:c:3,b:2"},
        {"none left", 0, {}, {"9800"}, "on:"},
        {"a stopped port keeps them for its start", 1, {"d:4"}, {}, "on:"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        relays.signalled.clear();
        SetPortServers(&list, step.row, list.rows[step.row].server, Servers(step.candidates), view, &relays);
        EXPECT_EQ(Addresses(list.rows[step.row].candidates), std::vector<std::string>(step.candidates.begin(), step.candidates.end()));
        EXPECT_EQ(relays.signalled, step.signalled);
        EXPECT_EQ(ListFor(memory, 0, 9800), step.list);
    }
    SetPortEnabled(&list, 1, 1, view, &relays);
    // The stopped row's list is written when it starts, in whatever entry it takes.
    EXPECT_EQ(ListFor(memory, FindPortEntry(&table, 9801), 9801), "on:d:4");
}

// A table of the entries alone (no mapping behind it) has no room for the
// lists: the ports run as relays without lists do, and nothing is written
// beyond the entries.
TEST(MappedPortsSmallTable, PortsRunWithoutListsAndNothingIsWrittenBeyondTheEntries) {
    // The view's size is just the table's, with 256 guard bytes after it. The guard is filled with
    // 0x5a, so any write past the entries would change a byte.
    struct Guarded {
        SharedPortTable table;
        char after[256];
    } guarded;
    std::memset(&guarded, 0, sizeof guarded);
    std::memset(guarded.after, 0x5a, sizeof guarded.after);
    // With no room for lists, the candidate change and the edit have nothing to hand the relay and
    // signal nothing; only the switch changes the server, so it alone signals.
    PortTableView small = {&guarded.table, sizeof guarded.table};
    MappedPortList list;
    InitPortList(&list, nullptr);
    FakeRelays relays;
    AddMappedPort(&list, "On", "9800");
    list.rows[0].failover = 1;
    list.rows[0].candidates = Servers({"b:2"});
    SetPortEnabled(&list, 0, 1, small, &relays);
    SetPortServers(&list, 0, list.rows[0].server, Servers({"c:3"}), small, &relays);
    EditMappedPort(&list, 0, PortEdit{"On", "9800", 0, {}, 0, {}}, small, &relays);
    SwitchSelectedPorts(&list, {0}, Server("d:4"), Either(Servers({"e:5"})), small, &relays);
    EXPECT_EQ(relays.started, std::vector<std::string>{"9800"});
    EXPECT_EQ(relays.signalled, std::vector<std::string>{"9800"}) << "the switch alone";
    for (char c : guarded.after) ASSERT_EQ(c, 0x5a);
}

TEST_F(MappedPortsTest, SwitchAndEditHandTheRelayItsServerAndListWithOneSignal) {
    Add("On", "9800", "Enabled", "a:1");
    Add("Off", "9801", "Enabled", "a:1");
    list.rows[0].failover = 1;
    SetPortEnabled(&list, 0, 1, view, &relays);
    SetPortEnabled(&list, 1, 1, view, &relays);
    int on = FindPortEntry(&table, 9800), off = FindPortEntry(&table, 9801);

    // One signal per running port carries both the server and the list. Row 0, with fail-over on,
    // gets "c:3,d:4". Row 1, with fail-over off, gets no list, and its candidates are dropped from
    // the row.
    SwitchSelectedPorts(&list, {0, 1}, Server("b:2"), Either(Servers({"c:3", "d:4"})), view, &relays);
    EXPECT_EQ(relays.signalled, (std::vector<std::string>{"9800", "9801"}));
    EXPECT_STREQ(table.ports[on].server, "b:2");
    EXPECT_EQ(ListFor(memory, on, 9800), "on:c:3,d:4");
    EXPECT_EQ(ListFor(memory, off, 9801), "none");
    EXPECT_TRUE(list.rows[1].candidates.empty()) << "a port with fail-over off keeps none";

    struct Step {
        const char* what;
        int row;
        PortEdit edit;
        std::vector<std::string> signalled;
        const char* onList;
        const char* offList;
    };
    // A rename alone signals nothing. Turning fail-over off removes the list and signals once;
    // doing it again changes nothing. Turning it on for row 1 writes "on:c:3" and signals 9801. No
    // step launches a relay.
    const Step steps[] = {
        {"a new name only", 0, {"Renamed", "9800", 1, Servers({"c:3", "d:4"}), 0, {}}, {}, "on:c:3,d:4", "none"},
        {"fail-over turned off", 0, {"Renamed", "9800", 0, Servers({"c:3"}), 0, {}}, {"9800"}, "none", "none"},
        {"off again", 0, {"Renamed", "9800", 0, {}, 0, {}}, {}, "none", "none"},
        {"fail-over turned on", 1, {"Off", "9801", 1, Servers({"c:3"}), 0, {}}, {"9801"}, "none", "on:c:3"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        relays.signalled.clear();
        EditMappedPort(&list, step.row, step.edit, view, &relays);
        EXPECT_EQ(list.rows[step.row].failover, step.edit.failover);
        EXPECT_EQ(relays.signalled, step.signalled);
        EXPECT_EQ(ListFor(memory, on, 9800), step.onList);
        EXPECT_EQ(ListFor(memory, off, 9801), step.offList);
        EXPECT_TRUE(relays.started.size() == 2u) << "no relay was started again";
    }

    // A new number with fail-over on: the new relay finds its list at its start.
    std::string seenAtStart;
    // A new number launches a new relay, which reads its list from the entry it was given, inside
    // the launch.
    relays.whileStarting = [&] { seenAtStart = ListFor(memory, FindPortEntry(&table, 9811), 9811); };
    EditMappedPort(&list, 1, PortEdit{"Off", "9811", 1, Servers({"e:5"}), 0, {}}, view, &relays);
    EXPECT_EQ(relays.started.back(), "9811");
    EXPECT_EQ(seenAtStart, "on:e:5");
}

// What the relays are told of each port's servers, in the second mapping.
class PortServersTest : public MappedPortsTest {
protected:
    // Starts the second mapping, the port-server table, and hands it to the view, so every
    // operation also publishes each port's mode, login and typed servers there.
    void SetUp() override {
        MappedPortsTest::SetUp();
        ASSERT_EQ(StartPortServersTable(servers.data(), (unsigned)servers.size()), 1);
        view.servers = servers.data();
        view.serversSize = (unsigned)servers.size();
    }
    static ProxyServer WithLogin(const char* address, ServerType type, const char* user, const char* password) {
        ProxyServer server = Server(address, type);
        // Copies the catalogue server and adds a login; the type is kept as given.
        server.login = ServerLogin{user, password};
        return server;
    }
    // "mode|port login|servers" as the relay of the port reads them, each
    // server as "S:user:password@address" or "H:address"; "none" without.
    std::string Published(int port) {
        // Reads the settings of the entry that currently holds the port, so a port without an
        // entry, or one whose settings were wiped, gives "none".
        int entry = FindPortEntry(&table, port);
        PortServers setting;
        if (!ReadPortServers(servers.data(), (unsigned)servers.size(), entry, port, &setting)) return "none";
        std::string text = setting.proxyMode ? "proxy|" : "bytes|";
        if (HasSharedLogin(&setting.portLogin))
            text += std::string(setting.portLogin.userName) + ":" + setting.portLogin.password;
        text += "|";
        for (int i = 0; i < setting.count; ++i) {
            const SharedServer& server = setting.servers[i];
            text += i > 0 ? "," : "";
            text += server.protocol == ServerProtocolSocks ? "S:" : "H:";
            if (HasSharedLogin(&server.login))
                text += std::string(server.login.userName) + ":" + server.login.password + "@";
            text += server.address;
        }
        return text;
    }
    // The choice the relay of the port reads; -1 without a list.
    int PublishedChoice(int port) {
        PortServers setting;
        if (!ReadPortServers(servers.data(), (unsigned)servers.size(), FindPortEntry(&table, port), port, &setting))
            return -1;
        return setting.choice;
    }
    static bool Holds(const std::vector<char>& bytes, const std::string& text) {
        // Searches every byte of the mapping, so a secret left anywhere, even outside the port's
        // own settings, is found.
        return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
    }
    std::vector<char> servers = std::vector<char>(PortServersMappingSize, 0);
};

TEST_F(PortServersTest, AStartingRelayFindsItsServersWithTypesAndLoginsAndAStopWipesThem) {
    // Row 0 has a Socks server with a login, proxy mode, a port login and two candidates, one of
    // them with a login. The relay reads them all inside its launch, in the order: server, then
    // candidates.
    Add("Web", "9800", "Disabled", "a:1");
    MappedPort& port = list.rows[0];
    port.server = WithLogin("a:1", Socks, "carol", "pa55");
    port.failover = 1;
    port.proxyMode = 1;
    port.login = ServerLogin{"bob", "own"};
    port.candidates = {Server("b:2"), WithLogin("c:3", Http, "dan", "x:y")};
    std::string seenAtStart;
    relays.whileStarting = [&] { seenAtStart = Published(9800); };
    SetPortEnabled(&list, 0, 1, view, &relays);
    EXPECT_EQ(seenAtStart, "proxy|bob:own|S:carol:pa55@a:1,H:b:2,H:dan:x:y@c:3");
    // The old list keeps what a relay that passes bytes through could use.
    EXPECT_EQ(ListFor(memory, 0, 9800), "on:");

    SetPortEnabled(&list, 0, 0, view, &relays);
    EXPECT_EQ(Published(9800), "none");
    // Stopping wipes the settings. None of the passwords, nor the port login's "own", remain in
    // the mapping's bytes.
    for (const char* secret : {"pa55", "own", "x:y"}) EXPECT_FALSE(Holds(servers, secret)) << secret;
}

// Passed through, unless its server has a login: only the relay can log in.
TEST_F(PortServersTest, ThePortAnswersAsAProxyInProxyModeOrWhenItsServerHasALogin) {
    // The port answers as a proxy in proxy mode, or when its server has a login, even one with an
    // empty password, shown as "H:u:@a:1". ReachesServersAsProxy agrees with the published mode
    // ('p' for proxy).
    struct Case {
        const char* what;
        int proxyMode;
        ProxyServer server;
        const char* published;
    };
    const Case cases[] = {
        {"pass-through", 0, Server("a:1"), "bytes||H:a:1"},
        {"proxy mode", 1, Server("a:1", Socks), "proxy||S:a:1"},
        {"a server with a login", 0, WithLogin("a:1", Http, "u", ""), "proxy||H:u:@a:1"},
    };
    int number = 9800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case adds its own row and number, so every port has its own entry and the cases do
        // not overwrite each other.
        Add("Web", std::to_string(number).c_str(), "Disabled", "a:1");
        MappedPort& port = list.rows.back();
        port.proxyMode = c.proxyMode;
        port.server = c.server;
        EXPECT_EQ(ReachesServersAsProxy(port), c.published[0] == 'p');
        SetPortEnabled(&list, (int)list.rows.size() - 1, 1, view, &relays);
        EXPECT_EQ(Published(number++), c.published);
    }
}

// Each change reaches the running relay with one signal, after the mapping
// is written; what changes nothing signals nothing.
TEST_F(PortServersTest, ChangesReachTheRunningRelayOnceAndOnlyWhenTheyChangeSomething) {
    // Port 9800 runs with fail-over on. Each step counts the signals it causes and reads the
    // settings afterwards, so a signal is only ever sent once the change is already in the
    // mapping.
    Add("Web", "9800", "Disabled", "a:1");
    list.rows[0].failover = 1;
    SetPortEnabled(&list, 0, 1, view, &relays);
    struct Step {
        const char* what;
        std::function<void()> change;
        int signals;
        const char* published;
    };
    // The same server with no candidates publishes what is already there, so no signal is sent. A
    // login added, or a new password, makes the port a proxy and signals once. The last step's
    // switch with no candidates leaves only b:2, while the port's own login stays.
    const Step steps[] = {
        {"the same server and candidates", [&] { SetPortServers(&list, 0, Server("a:1"), {}, view, &relays); }, 0,
         "bytes||H:a:1"},
        {"the catalogue gives the server a login",
         [&] { SetPortServers(&list, 0, WithLogin("a:1", Http, "u", "p"), {}, view, &relays); }, 1,
         "proxy||H:u:p@a:1"},
        {"its password changes",
         [&] { SetPortServers(&list, 0, WithLogin("a:1", Http, "u", "q"), {}, view, &relays); }, 1,
         "proxy||H:u:q@a:1"},
        {"a candidate of the other type",
         [&] {
             SetPortServers(&list, 0, WithLogin("a:1", Http, "u", "q"), {Server("s:1", Socks)}, view, &relays);
         },
         1, "proxy||H:u:q@a:1,S:s:1"},
        {"the port's own login",
         [&] {
             EditMappedPort(&list, 0, PortEdit{"Web", "9800", 1, {Server("s:1", Socks)}, 1, {"bob", "pw"}}, view,
                            &relays);
         },
         1, "proxy|bob:pw|H:u:q@a:1,S:s:1"},
        {"a switch", [&] { SwitchSelectedPorts(&list, {0}, Server("b:2"), Either({}), view, &relays); }, 1,
         "proxy|bob:pw|H:b:2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        relays.signalled.clear();
        step.change();
        EXPECT_EQ((int)relays.signalled.size(), step.signals);
        EXPECT_EQ(Published(9800), step.published);
    }
}

// A switch gives each port the candidates of its reach.
TEST_F(PortServersTest, ASwitchGivesEachPortTheCandidatesOfItsReach) {
    // ServerCandidates holds one list for ports passed through and one for ports that answer as a
    // proxy. Row 0 passes bytes and takes "h:1"; row 1 is in proxy mode and takes the second list.
    Add("Bytes", "9800", "Disabled", "a:1");
    Add("Proxy", "9801", "Disabled", "a:1");
    for (MappedPort& row : list.rows) row.failover = 1;
    list.rows[1].proxyMode = 1;
    ServerCandidates candidates = {Servers({"h:1"}), {Server("s:1", Socks), WithLogin("l:1", Http, "u", "p")}};
    SwitchSelectedPorts(&list, {0, 1}, Server("b:2"), candidates, view, &relays);
    EXPECT_EQ(Addresses(list.rows[0].candidates), std::vector<std::string>{"h:1"});
    EXPECT_EQ(Addresses(list.rows[1].candidates), (std::vector<std::string>{"s:1", "l:1"}));
    // A server with a login makes either port a proxy.
    SwitchSelectedPorts(&list, {0, 1}, WithLogin("g:1", Http, "u", "p"), candidates, view, &relays);
    EXPECT_EQ(Addresses(list.rows[0].candidates), (std::vector<std::string>{"s:1", "l:1"}));
}

// Every choice but Stay takes candidates as fail-over does: the list on,
// whether or not fail-over is, for a relay that starts, after an edit and
// after a switch; the relay reads the port's choice. Stay with fail-over
// off publishes no list and no candidates, as before choices existed.
TEST_F(PortServersTest, EveryChoiceButStayPublishesTheCandidatesAndTheChoice) {
    // Only Stay with fail-over off publishes no list and no candidates. Every other case publishes
    // "on:b:2" and the candidates behind the server, and the relay reads the row's choice.
    struct Case {
        int choice;
        int failover;
        const char* list;
        const char* published;
    };
    const Case cases[] = {
        {ChoiceStay, 0, "none", "bytes||H:a:1"},
        {ChoiceStay, 1, "on:b:2", "bytes||H:a:1,H:b:2"},
        {ChoiceFastest, 0, "on:b:2", "bytes||H:a:1,H:b:2"},
        {ChoiceRotate, 0, "on:b:2", "bytes||H:a:1,H:b:2"},
        {ChoiceSite, 0, "on:b:2", "bytes||H:a:1,H:b:2"},
        {ChoiceRotate, 1, "on:b:2", "bytes||H:a:1,H:b:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("choice " + std::to_string(c.choice) + " fail-over " + std::to_string(c.failover));
        // The fixture is rebuilt for each case. The table's bytes are zeroed by hand, because
        // SetUp resets the list and the server mapping but leaves `memory` as it is.
        SetUp();
        std::fill(memory.begin(), memory.end(), 0);
        relays = FakeRelays();
        Add("Started", "9800", "Disabled", "a:1");
        Add("Edited", "9801", "Disabled", "a:1");
        Add("Switched", "9802", "Disabled", "x:1");
        for (int row : {1, 2}) SetPortEnabled(&list, row, 1, view, &relays);

        // Started with the choice: the relay finds both at its start.
        list.rows[0].choice = c.choice;
        list.rows[0].failover = c.failover;
        // Candidates are set only when TakesCandidates holds, so Stay with fail-over off starts
        // with none.
        list.rows[0].candidates = TakesCandidates(list.rows[0]) ? Servers({"b:2"}) : std::vector<ProxyServer>();
        std::string listAtStart, publishedAtStart;
        int choiceAtStart = -1;
        relays.whileStarting = [&] {
            listAtStart = ListFor(memory, FindPortEntry(&table, 9800), 9800);
            publishedAtStart = Published(9800);
            choiceAtStart = PublishedChoice(9800);
        };
        SetPortEnabled(&list, 0, 1, view, &relays);
        relays.whileStarting = nullptr;
        EXPECT_EQ(listAtStart, c.list);
        EXPECT_EQ(publishedAtStart, c.published);
        EXPECT_EQ(choiceAtStart, c.choice);

        // Edited to the choice: one signal when it changes anything.
        relays.signalled.clear();
        EditMappedPort(&list, 1, PortEdit{"Edited", "9801", c.failover, Servers({"b:2"}), 0, {}, c.choice}, view,
                       &relays);
        EXPECT_EQ(list.rows[1].choice, c.choice);
        EXPECT_EQ(ListFor(memory, FindPortEntry(&table, 9801), 9801), c.list);
        EXPECT_EQ(Published(9801), c.published);
        EXPECT_EQ(PublishedChoice(9801), c.choice);
        // Stay with fail-over off publishes nothing new, so the edit sends no signal; every other
        // case changes the list and signals once.
        EXPECT_EQ(relays.signalled.size(), c.choice == ChoiceStay && !c.failover ? 0u : 1u);

        // Switched: the port takes the new server's candidates.
        list.rows[2].choice = c.choice;
        list.rows[2].failover = c.failover;
        // The switch hands row 2 the pass-through list and the server a:1, which makes its
        // published settings match the other two rows.
        SwitchSelectedPorts(&list, {2}, Server("a:1"), Either(Servers({"b:2"})), view, &relays);
        EXPECT_EQ(ListFor(memory, FindPortEntry(&table, 9802), 9802), c.list);
        EXPECT_EQ(Published(9802), c.published);
        EXPECT_EQ(PublishedChoice(9802), c.choice);
    }
}
