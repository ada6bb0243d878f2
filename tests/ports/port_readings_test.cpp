// The monitor's readings into the rows, on the window thread: statuses,
// the statistics cells (only those that changed are told to the view), and
// the fail-overs handed to the window.
#include "manager/ports/port_readings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Records what the view is told.
class RecordingPortView : public PortListObserver {
public:
    // Each row-wide change is recorded as "row N" and each cell change as "cell row:column", so a
    // test can tell a full row refresh from one that touched single cells.
    void PortChanged(int row) override { told.push_back("row " + std::to_string(row)); }
    void PortCellChanged(int row, int column) override {
        told.push_back("cell " + std::to_string(row) + ":" + std::to_string(column));
    }
    std::vector<std::string> told;
};

// Unlike the monitor test's follower, this one also records PortUsed, so the order of "used" and
// fail-over calls within one apply can be checked.
class RecordingFollower : public FailoverFollower {
public:
    void FollowFailover(MappedPortList* list, int row, const FailoverNews& news) override {
        followed.push_back(list->rows[row].number + " -> " + news.servedBy);
    }
    void PortUsed(const MappedPortList* list, int row) override {
        followed.push_back(list->rows[row].number + " used");
    }
    std::vector<std::string> followed;
};

// Builds a reading from a relay that runs and publishes. The connections cell shows open /
// accepted, and the traffic cell shows up plus down: 1000 + 1500 = 2500 B shows as "2.4 KB".
static PortReading Running(uint64_t open, uint64_t accepted, uint64_t up, uint64_t down) {
    PortReading reading;
    reading.running = 1;
    reading.published = 1;
    reading.counters.open = open;
    reading.counters.accepted = accepted;
    reading.counters.bytesUp = up;
    reading.counters.bytesDown = down;
    return reading;
}

// A fail-over reading also carries one open connection, so the port counts as used as well.
static PortReading Moved(const char* servedBy) {
    PortReading reading = Running(1, 1, 10, 10);
    reading.news.moved = 1;
    std::strcpy(reading.news.servedBy, servedBy);
    return reading;
}

class PortReadingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The view is attached before the rows are appended. Its record is cleared at the end so
        // that the appends' own notifications do not reach any step.
        InitPortList(&list, &view);
        for (const char* number : {"9801", "9802"}) {
            MappedPort port;
            port.name = "p";
            port.number = number;
            port.state = PortEnabled;
            port.server.address = "a:1";
            AppendPortRow(&list, port);
        }
        view.told.clear();
    }
    std::vector<std::string> Cells(int row) {
        return {PortCellText(list.rows[row], PortConnectionsColumn), PortCellText(list.rows[row], PortTrafficColumn)};
    }
    // The ports default to the rows' own numbers. Passing others stands for rows that moved
    // between the pass's read and its write.
    void Apply(const std::vector<PortReading>& readings, std::vector<std::string> ports = {"9801", "9802"}) {
        view.told.clear();
        ApplyPortReadings(&list, ports, readings, &follower);
    }
    MappedPortList list;
    RecordingPortView view;
    RecordingFollower follower;
};

TEST_F(PortReadingsTest, StatisticsCellsFollowTheRelayAndOnlyChangedCellsAreTold) {
    struct Step {
        const char* what;
        PortReading reading;  // of the first row; the second has no relay
        std::vector<std::string> cells;
        std::vector<std::string> told;
    };
    // Running is set but published is left unset, so the cells must go blank rather than keep the
    // last counts.
    PortReading silent;  // a relay of an older build: it runs, publishes nothing
    silent.running = 1;
    const Step steps[] = {
        {"first reading", Running(3, 1204, 1000, 1500), {"3 / 1204", "2.4 KB"}, {"cell 0:4", "cell 0:5", "row 1"}},
        {"nothing changed", Running(3, 1204, 1000, 1500), {"3 / 1204", "2.4 KB"}, {}},
        {"bytes only", Running(3, 1204, 1000, 2500), {"3 / 1204", "3.4 KB"}, {"cell 0:5"}},
        {"connections only", Running(2, 1204, 1000, 2500), {"2 / 1204", "3.4 KB"}, {"cell 0:4"}},
        {"no statistics", silent, {"", ""}, {"cell 0:4", "cell 0:5"}},
        {"the relay has ended", PortReading(), {"", ""}, {"row 0"}},
    };
    // The steps share one list, so each step is compared against the cells the step before it
    // left. The second row never has a relay: it turns Disabled on the first step ("row 1") and is
    // not told again.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Apply({step.reading, PortReading()});
        EXPECT_EQ(Cells(0), step.cells);
        EXPECT_EQ(Cells(1), (std::vector<std::string>{"", ""}));
        EXPECT_EQ(view.told, step.told);
    }
    // After the last step, both rows have taken Disabled from their readings, although both were
    // appended as Enabled.
    EXPECT_EQ(PortStatusText(list.rows[0]), "Disabled");
    EXPECT_EQ(PortStatusText(list.rows[1]), "Disabled");
}

// A port is in use while its relay accepts connections or has some open;
// the window hears of it before any fail-over of the same pass.
TEST_F(PortReadingsTest, PortsThatCarryConnectionsAreToldAsUsedBeforeTheirFailOvers) {
    struct Step {
        const char* what;
        PortReading first;  // of 9801; 9802 has no relay
        std::vector<std::string> followed;
    };
    // Moved gives one open connection, so "used" is expected ahead of the fail-over in the same
    // apply.
    PortReading movedAndUsed = Moved("b:2");
    const Step steps[] = {
        {"a first reading with connections so far", Running(0, 5, 10, 10), {"9801 used"}},
        {"no new connection, none open", Running(0, 5, 10, 10), {}},
        {"one open, none new", Running(1, 5, 10, 10), {"9801 used"}},
        {"new ones, all ended", Running(0, 7, 10, 10), {"9801 used"}},
        {"a relay started again, no connection yet", Running(0, 0, 0, 0), {}},
        {"a fail-over", movedAndUsed, {"9801 used", "9801 -> b:2"}},
    };
    // The steps run in order against the same rows. After accepted drops from 7 to 0, the zero
    // count is not new, so a restarted relay does not count as used.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        follower.followed.clear();
        Apply({step.first, PortReading()});
        EXPECT_EQ(follower.followed, step.followed);
    }
}

// Going by the cases, a first field of zero in the shown side means no count was shown, and any
// read with statistics is then used. Otherwise a nonzero second field, or a third field above the
// shown one (3 to 4), marks the port as used. A read with a zero first field is never used.
TEST(PortWasUsed, ComparesTheAcceptedCountWithTheOneShownAndLooksAtTheOpenOnes) {
    struct Case {
        PortStatistics shown, read;
        int used;
    } cases[] = {
        {{0, 0, 0, 0}, {1, 0, 0, 0}, 0},
        {{0, 0, 9, 0}, {1, 0, 3, 0}, 1},  // the shown count is not known: all are new
        {{1, 0, 3, 0}, {1, 0, 3, 0}, 0},
        {{1, 0, 3, 0}, {1, 2, 3, 0}, 1},
        {{1, 0, 3, 0}, {1, 0, 4, 0}, 1},
        {{1, 0, 3, 0}, {0, 0, 0, 0}, 0},  // no statistics
    };
    for (const Case& c : cases) EXPECT_EQ(PortWasUsed(c.shown, c.read), c.used);
}

TEST_F(PortReadingsTest, FailOversGoToTheWindowForTheirRowsAfterTheStatuses) {
    struct Case {
        const char* what;
        std::vector<std::string> ports;  // as read at the pass's start
        std::vector<PortReading> readings;
        std::vector<std::string> followed;
    };
    // The relay had a fail-over but has stopped running, so its news must not reach the window.
    PortReading ended = Moved("b:2");
    ended.running = 0;
    // A refusal alone still reaches the follower, with an empty servedBy, which gives "9802 -> ".
    PortReading refused = Running(1, 1, 10, 10);  // a login refused, no connection moved
    refused.news.refusedCount = 1;
    const Case cases[] = {
        {"each row with news", {"9801", "9802"}, {Moved("b:2"), Moved("c:3")}, {"9801 -> b:2", "9802 -> c:3"}},
        {"none without news", {"9801", "9802"}, {Running(0, 0, 0, 0), Running(0, 0, 0, 0)}, {}},
        {"a login refusal alone", {"9801", "9802"}, {Running(0, 0, 0, 0), refused}, {"9802 -> "}},
        {"a relay since ended", {"9801", "9802"}, {ended, Running(0, 0, 0, 0)}, {}},
        // The rows moved up meanwhile: no row takes another's news.
        {"a row whose port changed", {"9800", "9802"}, {Moved("b:2"), Moved("c:3")}, {"9802 -> c:3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        follower.followed.clear();
        Apply(c.readings, c.ports);
        std::vector<std::string> followed;
        // The "used" calls are dropped here so that only fail-overs are compared.
        for (const std::string& each : follower.followed)
            if (each.find(" used") == std::string::npos) followed.push_back(each);
        EXPECT_EQ(followed, c.followed);
    }
    // Without a follower the rows still take their statuses.
    ApplyPortReadings(&list, {"9801", "9802"}, {Moved("b:2"), PortReading()}, nullptr);
    // With a null follower, the fail-over is simply not handed on. The second row still takes
    // Disabled because its reading has no running relay.
    EXPECT_EQ(PortStatusText(list.rows[1]), "Disabled");
}

TEST(FailoverCursorsTest, EachPortKeepsItsCursorUntilItLeavesTheList) {
    FailoverCursors cursors;
    // A port asked for the first time gets a cursor whose seen count starts at 0.
    CursorOfPort(&cursors, "9801")->seen = 4;
    CursorOfPort(&cursors, "9802")->seen = 7;
    EXPECT_EQ(CursorOfPort(&cursors, "9801")->seen, 4u);
    EXPECT_EQ(CursorOfPort(&cursors, "9802")->seen, 7u);
    // Only ports already holding a cursor and named in the list keep theirs. "9803" is not added,
    // and "9801" is dropped.
    KeepCursorsOf(&cursors, {"9802", "9803"});
    EXPECT_EQ(cursors.ports, std::vector<std::string>{"9802"});
    EXPECT_EQ(CursorOfPort(&cursors, "9802")->seen, 7u);
    // Asking again for a dropped port creates a fresh cursor rather than restoring the old count
    // of 4.
    EXPECT_EQ(CursorOfPort(&cursors, "9801")->seen, 0u) << "a port back in the list starts afresh";
}
