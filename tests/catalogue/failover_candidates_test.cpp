/*
 * Checks which servers ChooseFailoverCandidates offers in place of a current one, and
 * FailoverSlot, the list they come from. Fill turns Row literals into catalogue rows, with the
 * password "pw" for each user name and a delay only when one is given; Chosen builds the current
 * server from an address and optional user name and calls the chooser for a PortReach; Named
 * renders the result as "address" or "user@address" so whole lists compare in order. The case
 * tables show the rules: Alive only, fastest first with ties and undelayed rows in list order, at
 * most eight, never the current server or the Dead list, and type and login limits set by the
 * reach.
 */
#include "manager/catalogue/failover_candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A server row: address, status, delay (NoDelay: none), type and login.
struct Row {
    const char* address;
    ServerStatus status;
    int delay;
    ServerType type = Http;
    const char* userName = "";
    const char* unread = "";  // the stored form of a password not read here
};

static void Fill(ProxyCatalogue* catalogue, int slot, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        ProxyServer server = ServerOf(row.address, row.type, row.status);
        // Rows without a user name get an empty login and password.
        server.login = ServerLogin{row.userName, *row.userName ? "pw" : ""};
        server.unreadPassword = row.unread;
        int added = AddServerRow(catalogue, slot, server);
        // The returned row index is where the delay goes; a negative one stops Fill for the rest
        // of its rows.
        ASSERT_GE(added, 0) << row.address;
        if (row.delay != NoDelay) SetServerDelay(catalogue, slot, added, row.delay);
    }
}

// "address" for a server without a login, "user@address" with one.
static std::vector<std::string> Named(const std::vector<ProxyServer>& servers) {
    std::vector<std::string> names;
    for (const ProxyServer& server : servers)
        names.push_back(HasLogin(server.login) ? server.login.userName + "@" + server.address : server.address);
    return names;
}

static std::vector<std::string> Chosen(const ProxyCatalogue& catalogue, const char* current, PortReach reach,
                                       const char* userName = "") {
    // The caller sets only address and user name; the "only the current server's type" case passes
    // Http here yet expects a Socks candidate, so the type is taken from the catalogue's matching
    // row, not from this object.
    ProxyServer server = ServerOf(current, Http, StatusAlive);
    server.login.userName = userName;
    return Named(ChooseFailoverCandidates(&catalogue, server, reach));
}

TEST(FailoverCandidatesTest, AliveServersOfTheCurrentServersListFastestFirst) {
    std::string longest = std::string(58, 'h') + ":3128";   // 63 characters: fits the table
    std::string tooLong = std::string(59, 'h') + ":3128";   // 64
    struct Case {
        const char* what;
        std::vector<Row> rows;
        const char* current;
        std::vector<std::string> candidates;
    };
    // First case: delays 20, 300, 300 (mid before same, in list order), 900, then the two without
    // a delay, cur:1 left out. "Eight at most": ten other Alive rows, of which s1 to s8 are the
    // eight fastest, so s9 (90) and n (no delay) are dropped.
    const Case cases[] = {
        {"fastest first, those without a delay last in list order",
         {{"cur:1", StatusAlive, 50}, {"slow:1", StatusAlive, 900}, {"none1:1", StatusAlive, NoDelay},
          {"fast:1", StatusAlive, 20}, {"none2:1", StatusAlive, NoDelay}, {"mid:1", StatusAlive, 300},
          {"same:1", StatusAlive, 300}},
         "cur:1",
         {"fast:1", "mid:1", "same:1", "slow:1", "none1:1", "none2:1"}},
        {"only Alive ones",
         {{"cur:1", StatusDead, NoDelay}, {"u:1", StatusUntested, NoDelay}, {"t:1", StatusTesting, NoDelay},
          {"d:1", StatusDead, 10}, {"x:1", StatusUnknown, NoDelay}, {"a:1", StatusAlive, 80}},
         "cur:1",
         {"a:1"}},
        {"never the current server, letter case ignored",
         {{"Cur.Example:1", StatusAlive, 5}, {"b:1", StatusAlive, 80}},
         "cur.example:1",
         {"b:1"}},
        {"eight at most, the fastest",
         {{"cur:1", StatusAlive, 1}, {"s9:1", StatusAlive, 90}, {"s8:1", StatusAlive, 80}, {"s7:1", StatusAlive, 70},
          {"s6:1", StatusAlive, 60}, {"s5:1", StatusAlive, 50}, {"s4:1", StatusAlive, 40}, {"s3:1", StatusAlive, 30},
          {"s2:1", StatusAlive, 20}, {"s1:1", StatusAlive, 10}, {"n:1", StatusAlive, NoDelay}},
         "cur:1",
         {"s1:1", "s2:1", "s3:1", "s4:1", "s5:1", "s6:1", "s7:1", "s8:1"}},
        {"none longer than the table holds",
         {{"cur:1", StatusAlive, 1}, {tooLong.c_str(), StatusAlive, 5}, {longest.c_str(), StatusAlive, 6}},
         "cur:1",
         {longest}},
        // An application set to an Http proxy cannot go on through a Socks
        // server, nor the other way round.
        {"only the current server's type",
         {{"b:1", StatusAlive, 80}, {"cur:1", StatusAlive, 1, Socks}, {"s:1", StatusAlive, 90, Socks},
          {"h:1", StatusAlive, 5}},
         "cur:1",
         {"s:1"}},
        {"a current server no category holds", {{"b:1", StatusAlive, 80}}, "gone:1", {}},
        {"no current server", {{"b:1", StatusAlive, 80}}, "None", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProxyCatalogue catalogue;
        InitCatalogue(&catalogue, nullptr);
        // Every case fills the MyProxyServersSlot list and passes bytes through, so the type limit
        // applies and rows with logins are left out.
        Fill(&catalogue, MyProxyServersSlot, c.rows);
        EXPECT_EQ(Chosen(catalogue, c.current, ReachPassThrough), c.candidates);
    }
}

// The first category in the category list's order that holds the current
// server gives the candidates, never "Dead".
TEST(FailoverCandidatesTest, TheFirstCategoryHoldingTheServerInListOrderNeverDead) {
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, nullptr);
    AddCategory(&catalogue, "Work");  // after the three built-ins
    // categories[3] is the first after the three built-ins, so this is Work's slot.
    int work = catalogue.categories[3].slot;
    Fill(&catalogue, NewSlot, {{"both:1", StatusAlive, 10}, {"new:1", StatusAlive, 10}});
    Fill(&catalogue, work, {{"both:1", StatusAlive, 10}, {"work:1", StatusAlive, 10}, {"deadonly:1", StatusAlive, 5}});
    // deadonly:1 is Alive in Work but Dead here; fromdead:1 is only here.
    Fill(&catalogue, DeadSlot, {{"deadonly:1", StatusDead, NoDelay}, {"fromdead:1", StatusAlive, 1}});
    struct Case {
        const char* current;
        int slot;
        std::vector<std::string> candidates;
    };
    // both:1 is in New and Work and New comes first, so only new:1; work:1 gives deadonly:1 (5)
    // before both:1 (10); deadonly:1 takes Work, not Dead, where both:1 and work:1 tie at 10 in
    // list order; fromdead:1 lives only in Dead, so slot -1 and no candidates.
    const Case cases[] = {
        {"both:1", NewSlot, {"new:1"}},
        {"work:1", work, {"deadonly:1", "both:1"}},
        {"deadonly:1", work, {"both:1", "work:1"}},
        {"fromdead:1", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_EQ(FailoverSlot(&catalogue, c.current), c.slot);
        EXPECT_EQ(Chosen(catalogue, c.current, ReachPassThrough), c.candidates);
    }
}

// A relay that answers as a proxy speaks each server's protocol and logs in
// for it; one that passes bytes through can do neither.
TEST(FailoverCandidatesTest, AsAProxyBothTypesAndLoginsPassedThroughTheCurrentTypeWithoutLogins) {
    // refused:1 is not Alive and unread:1 holds a password not read here: neither is ever a
    // candidate, though unread:1 has the lowest delay. cur:1 appears twice, as Http without a
    // login and as Socks for kim.
    const std::vector<Row> rows = {
        {"cur:1", StatusAlive, 50},
        {"socks:1", StatusAlive, 10, Socks},
        {"gate:1", StatusAlive, 20, Http, "bob"},
        {"gate:1", StatusAlive, 30, Socks, "eve"},
        {"http:1", StatusAlive, 40},
        {"refused:1", StatusLoginRefused, 5, Http, "ann"},
        {"unread:1", StatusAlive, 1, Http, "joe", "1122:abcd"},
        {"cur:1", StatusAlive, 60, Socks, "kim"},
    };
    struct Case {
        const char* what;
        const char* current;
        const char* userName;
        PortReach reach;
        std::vector<std::string> candidates;
    };
    // Passed through from Http cur:1, only http:1 is Http, Alive and loginless. As a proxy the
    // order is by delay 10, 20, 30, 40, 60, the Http cur:1 row being the current one. From
    // bob@gate:1 it is 10, 30, 40, 50, 60: bob's row goes and cur:1 comes back. With kim given,
    // the current row is the Socks one, so passing through keeps socks:1.
    const Case cases[] = {
        {"passed through: Http without a login", "cur:1", "", ReachPassThrough, {"http:1"}},
        {"as a proxy: both types, logins included, the same gateway with another user name too",
         "cur:1", "", ReachAsProxy, {"socks:1", "bob@gate:1", "eve@gate:1", "http:1", "kim@cur:1"}},
        {"as a proxy from a server with a login: never that same login, its address with another is fine",
         "gate:1", "bob", ReachAsProxy, {"socks:1", "eve@gate:1", "http:1", "cur:1", "kim@cur:1"}},
        {"passed through from a Socks server with a login: Socks without one", "cur:1", "kim", ReachPassThrough,
         {"socks:1"}},
    };
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, nullptr);
    Fill(&catalogue, MyProxyServersSlot, rows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Chosen(catalogue, c.current, c.reach, c.userName), c.candidates);
    }
}
