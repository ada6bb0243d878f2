// The rows of a test run: what the probes write into them, and what the
// closing of the Testing Servers dialog does with them.
#include "manager/testing/test_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/catalogue/catalogue_texts.h"
#include "tests/catalogue/catalogue_fixture.h"

static const CheckTime SomeTime = {2009, 12, 1, 14, 3};

// Each test gets a fresh catalogue reporting to a recording view, and a TestRun that the helpers
// open on rows of the catalogue's current list.
class TestRunTest : public ::testing::Test {
protected:
    void SetUp() override { InitCatalogue(&catalogue, &view); }

    // Rows of "My Proxy Servers" (the current list): "address type status".
    void Add(const char* address, ServerType type, ServerStatus status) {
        // ASSERT inside a void helper ends only this helper, not the test; the address is streamed
        // so a failing add names its row.
        ASSERT_GE(AddServerRow(&catalogue, MyProxyServersSlot, address, type, status), 0) << address;
    }
    // Open works on the catalogue's current list, as the last closing test shows by switching it
    // to Dead, and uses default-constructed settings.
    void Open(const std::vector<int>& selected) { OpenTestRun(&run, &catalogue, selected, TestingSettings()); }
    // Goes through ServerCellText, so tests compare what the list displays rather than raw row
    // fields.
    std::string Cell(int slot, int row, int column) const {
        return ServerCellText(catalogue.lists[slot].Row(row), column);
    }
    // Gives every row's address in row order; used to see which rows a close removed, kept or
    // moved.
    std::vector<std::string> Addresses(int slot) const {
        std::vector<std::string> addresses;
        for (int row = 0; row < catalogue.lists[slot].Count(); ++row)
            addresses.push_back(Cell(slot, row, AddressColumn));
        return addresses;
    }

    // Declared first, so the view is built before and destroyed after the catalogue that SetUp
    // connects to it.
    RecordingView view;
    ProxyCatalogue catalogue;
    TestRun run;
};

// Targets follow the order of the given indexes (2 before 0), and each keeps its row index with
// the address and type it had. Index 7 lies past the three rows and is dropped; the run number
// goes up by one.
TEST_F(TestRunTest, OpeningTakesTheSelectedRowsAndClearsTheCounts) {
    Add("10.0.0.1:80", Http, StatusUntested);
    Add("10.0.0.2:80", Http, StatusUntested);
    Add("10.0.0.3:80", Socks, StatusUntested);
    // Counts are seeded so the test proves Open clears them, rather than relying on a fresh
    // TestRun.
    run.tested = run.alive = run.dead = 5;
    int before = run.number;
    Open({2, 0, 7});  // a row that does not exist is left out
    EXPECT_EQ(run.number, before + 1);
    EXPECT_EQ(run.tested + run.alive + run.dead, 0);
    ASSERT_EQ(run.targets.size(), 2u);
    EXPECT_EQ(run.targets[0].row, 2);
    EXPECT_EQ(run.targets[0].server.address, "10.0.0.3:80");
    EXPECT_EQ(run.targets[0].server.type, Socks);
    EXPECT_EQ(run.targets[1].row, 0);
    EXPECT_EQ(run.targets[1].server.address, "10.0.0.1:80");
    EXPECT_EQ(run.targets[1].server.type, Http);
    EXPECT_EQ(run.request, "GET http://www.example.com/ HTTP/1.1\nHost: www.example.com:80\nConnection: close\n\n");
    // What the probe threads are given: a copy, never the run itself.
    ProbeOrders orders = OrdersOf(run);
    // The orders carry the run number, which is what lets later verdicts be matched to this run.
    // The tick count equals the default timeout in seconds.
    EXPECT_EQ(orders.run, run.number);
    EXPECT_EQ(orders.request, run.request);
    EXPECT_EQ(orders.probes, DefaultProbeCount);
    EXPECT_EQ(orders.timeoutTicks, DefaultProbeTimeoutSeconds);
}

// MarkRowTesting returns 1 for a row that is a target of the run and 0 for row 2, which is not. A
// marked row shows Testing with the other-status icon.
TEST_F(TestRunTest, MarkingARowTestingEmptiesItsDelay) {
    Add("10.0.0.1:80", Http, StatusAlive);
    Add("10.0.0.2:1080", Socks, StatusUntested);
    // A delay is set first, so the summary can show MarkRowTesting emptying it along with the last
    // check.
    SetServerDelay(&catalogue, MyProxyServersSlot, 0, 120);
    Open({0, 1});
    EXPECT_EQ(MarkRowTesting(&run, 0), 1);
    EXPECT_EQ(MarkRowTesting(&run, 1), 1);
    EXPECT_EQ(MarkRowTesting(&run, 2), 0);
    EXPECT_EQ(RowSummary(catalogue, MyProxyServersSlot, 0), "10.0.0.1:80|Http|Testing||");
    EXPECT_EQ(StatusIcon(catalogue.lists[MyProxyServersSlot].Row(0).status), ImageOther);
}

// Each verdict writes status, delay and last check to its row, then adds one to tested and one to
// the counter of its outcome: 4 tested, 1 alive, 2 dead, 1 login refused.
TEST_F(TestRunTest, VerdictsWriteDelayStatusAndLastCheckAndCount) {
    Add("10.0.0.1:80", Http, StatusUntested);
    Add("10.0.0.2:80", Http, StatusUntested);
    Add("10.0.0.3:80", Http, StatusUntested);
    Add("10.0.0.4:1080", Socks, StatusAlive);
    Open({0, 1, 2, 3});
    for (int row = 0; row < 4; ++row) MarkRowTesting(&run, row);
    ApplyVerdict(&run, ProbeVerdict{run.number, 0, ProbeAlive, 87}, SomeTime);
    // A reply that fails the rule is Dead yet keeps its measured delay of 412.
    ApplyVerdict(&run, ProbeVerdict{run.number, 1, ProbeDead, 412}, SomeTime);  // a reply that fails the rule
    // A delay of -1 leaves the delay cell empty; the last check takes the time passed with this
    // verdict, printed without zero padding.
    ApplyVerdict(&run, ProbeVerdict{run.number, 2, ProbeDead, -1}, CheckTime{2009, 3, 7, 9, 5});
    ApplyVerdict(&run, ProbeVerdict{run.number, 3, ProbeLoginRefused, 33}, SomeTime);
    EXPECT_EQ(RowSummary(catalogue, MyProxyServersSlot, 0), "10.0.0.1:80|Http|Alive|87|2009.12.1 14:3");
    EXPECT_EQ(RowSummary(catalogue, MyProxyServersSlot, 1), "10.0.0.2:80|Http|Dead|412|2009.12.1 14:3");
    EXPECT_EQ(RowSummary(catalogue, MyProxyServersSlot, 2), "10.0.0.3:80|Http|Dead||2009.3.7 9:5");
    EXPECT_EQ(RowSummary(catalogue, MyProxyServersSlot, 3), "10.0.0.4:1080|Socks|Login refused|33|2009.12.1 14:3");
    EXPECT_EQ(StatusIcon(catalogue.lists[MyProxyServersSlot].Row(0).status), ImageAlive);
    EXPECT_EQ(StatusIcon(catalogue.lists[MyProxyServersSlot].Row(1).status), ImageDead);
    EXPECT_EQ(StatusIcon(catalogue.lists[MyProxyServersSlot].Row(3).status), ImageLoginRefused);
    EXPECT_EQ(run.tested, 4);
    EXPECT_EQ(run.alive, 1);
    EXPECT_EQ(run.dead, 2);
    EXPECT_EQ(run.loginRefused, 1);
    // The seeded 7 proves reopening clears the login-refused count too, not only the other three.
    run.loginRefused = 7;
    Open({0});
    EXPECT_EQ(run.loginRefused, 0) << "a new run counts from zero";
}

// A verdict is dropped when its run number differs, when its row is not a target, or once the rows
// are closed; the row stays Testing and tested stays 0.
TEST_F(TestRunTest, VerdictsOfAnotherRunOrAfterClosingChangeNothing) {
    Add("10.0.0.1:80", Http, StatusUntested);
    Open({0});
    MarkRowTesting(&run, 0);
    ApplyVerdict(&run, ProbeVerdict{run.number - 1, 0, ProbeAlive, 5}, SomeTime);  // an earlier run's
    ApplyVerdict(&run, ProbeVerdict{run.number, 9, ProbeAlive, 5}, SomeTime);      // a row that is not there
    EXPECT_EQ(Cell(MyProxyServersSlot, 0, StatusColumn), StatusTestingText);
    EXPECT_EQ(run.tested, 0);
    CloseTestRunRows(&run);
    ApplyVerdict(&run, ProbeVerdict{run.number, 0, ProbeAlive, 5}, SomeTime);
    // Closing put the still-Testing row back to the status it had before marking, and the late
    // verdict does not touch it.
    EXPECT_EQ(RowSummary(catalogue, MyProxyServersSlot, 0), "10.0.0.1:80|Http|Untested||");
    EXPECT_EQ(run.tested, 0);
}

// Closing returns still-Testing rows to their earlier status (row 1 to Untested); row 4 was never
// marked and stays Alive. Every Dead row leaves My Proxy Servers, whether it died in this run or
// was Dead before and not selected. Rows not yet in Dead are appended there; row 5's address is
// there already, so it is only removed. Login-refused rows stay.
TEST_F(TestRunTest, ClosingReturnsTestingRowsAndMovesEveryDeadRowInOnePass) {
    Add("10.0.0.1:80", Http, StatusUntested);   // 0 selected, Dead in this run
    Add("10.0.0.2:80", Http, StatusUntested);   // 1 selected, still Testing
    Add("10.0.0.3:80", Socks, StatusDead);      // 2 not selected, Dead from before
    Add("10.0.0.4:80", Http, StatusAlive);      // 3 selected, Alive
    Add("10.0.0.5:80", Http, StatusAlive);       // 4 selected, never started
    Add("10.0.0.6:80", Http, StatusUntested);   // 5 selected, Dead, but "Dead" holds it
    Add("10.0.0.7:80", Http, StatusUntested);   // 6 selected, its login refused
    Add("10.0.0.8:80", Socks, StatusLoginRefused);  // 7 not selected, its login refused before
    ASSERT_GE(AddServerRow(&catalogue, DeadSlot, "10.0.0.6:80", Http, StatusDead), 0);
    Open({0, 1, 3, 4, 5, 6});
    for (int row : {0, 1, 3, 5, 6}) MarkRowTesting(&run, row);
    ApplyVerdict(&run, ProbeVerdict{run.number, 0, ProbeDead, -1}, SomeTime);
    ApplyVerdict(&run, ProbeVerdict{run.number, 3, ProbeAlive, 20}, SomeTime);
    ApplyVerdict(&run, ProbeVerdict{run.number, 5, ProbeDead, -1}, SomeTime);
    ApplyVerdict(&run, ProbeVerdict{run.number, 6, ProbeLoginRefused, 30}, SomeTime);
    // Events from setup are cleared, so only those caused by the close are counted.
    view.events.clear();

    CloseTestRunRows(&run);

    EXPECT_EQ(Addresses(MyProxyServersSlot), (std::vector<std::string>{"10.0.0.2:80", "10.0.0.4:80", "10.0.0.5:80",
                                                                       "10.0.0.7:80", "10.0.0.8:80"}));
    EXPECT_EQ(Cell(MyProxyServersSlot, 0, StatusColumn), StatusUntestedText);
    EXPECT_EQ(Cell(MyProxyServersSlot, 1, StatusColumn), StatusAliveText);
    EXPECT_EQ(Cell(MyProxyServersSlot, 2, StatusColumn), StatusAliveText);
    EXPECT_EQ(RowSummary(catalogue, MyProxyServersSlot, 3), "10.0.0.7:80|Http|Login refused|30|2009.12.1 14:3");
    EXPECT_EQ(Cell(MyProxyServersSlot, 4, StatusColumn), StatusLoginRefusedText);
    // In the order they stood, after what "Dead" held, with their types.
    ASSERT_EQ(Addresses(DeadSlot), (std::vector<std::string>{"10.0.0.6:80", "10.0.0.1:80", "10.0.0.3:80"}));
    // A moved row keeps its type but loses delay and last check, although row 0 got a verdict time
    // in this run.
    EXPECT_EQ(RowSummary(catalogue, DeadSlot, 1), "10.0.0.1:80|Http|Dead||");
    EXPECT_EQ(RowSummary(catalogue, DeadSlot, 2), "10.0.0.3:80|Socks|Dead||");
    // One update of each list for the move, whatever the number of rows.
    std::vector<std::string> resets;
    for (const std::string& event : view.events)
        if (event.rfind("reset", 0) == 0) resets.push_back(event);
    // rfind at position 0 is a prefix test; exactly these two reset events must come, however many
    // rows moved.
    EXPECT_EQ(resets, (std::vector<std::string>{"reset 16", "reset 18"}));
}

// When the run works on Dead itself, closing leaves both rows where they are, and the dead row
// keeps its Dead status.
TEST_F(TestRunTest, ClosingWhileDeadIsShownMovesNothing) {
    ASSERT_GE(AddServerRow(&catalogue, DeadSlot, "10.0.0.1:80", Http, StatusDead), 0);
    ASSERT_GE(AddServerRow(&catalogue, DeadSlot, "10.0.0.2:80", Http, StatusUntested), 0);
    catalogue.currentSlot = DeadSlot;
    Open({1});
    MarkRowTesting(&run, 1);
    ApplyVerdict(&run, ProbeVerdict{run.number, 1, ProbeDead, -1}, SomeTime);
    CloseTestRunRows(&run);
    EXPECT_EQ(Addresses(DeadSlot), (std::vector<std::string>{"10.0.0.1:80", "10.0.0.2:80"}));
    EXPECT_EQ(Cell(DeadSlot, 1, StatusColumn), StatusDeadText);
}

// The helpers print the counts as given, zero included, and the counts line puts four blanks
// between its two parts.
TEST(TestingTexts, DialogLinesCarryTheCounts) {
    EXPECT_EQ(TestingProgressText(0, 0), "Testing 0 of 0 servers");
    EXPECT_EQ(TestingProgressText(12, 3000), "Testing 12 of 3000 servers");
    EXPECT_EQ(TestingCountsText(4, 17), "Alive: 4    Dead: 17");
    EXPECT_EQ(TestingLoginRefusedText(0), "Login refused: 0");
    EXPECT_EQ(TestingLoginRefusedText(25), "Login refused: 25");
}
