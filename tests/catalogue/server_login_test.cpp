/*
 * Tests the rules for a server login and how the proxy catalogue keys its rows on one. A
 * parameterized suite passes user name and password pairs to IsValidLogin, covering empty fields,
 * forbidden bytes and the 255-byte limits. The catalogue tests start from a catalogue freshly set
 * up by InitCatalogue. They check that a row is identified by its address, with case ignored,
 * together with its exact user name, that moved rows keep their logins, and when an edit keeps or
 * drops an unread password. A last test checks that percent escaping leaves only unreserved bytes
 * and decodes back.
 */
#include "manager/catalogue/server_login.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "manager/catalogue/login_text.h"
#include "manager/catalogue/proxy_catalogue.h"

// One row of the validity table; valid is the expected IsValidLogin result, compared with
// EXPECT_EQ as 1 or 0.
struct LoginCase {
    std::string userName;
    std::string password;
    int valid;
};

// Lets gtest print a failing case as its quoted user name and password instead of as raw object
// bytes.
static std::ostream& operator<<(std::ostream& out, const LoginCase& c) {
    return out << "\"" << c.userName << "\" / \"" << c.password << "\"";
}

class LoginLimitsTest : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginLimitsTest, UserNameAndPasswordStayWithinTheirLimits) {
    const LoginCase& c = GetParam();
    EXPECT_EQ(IsValidLogin(ServerLogin{c.userName, c.password}), c.valid);
}

// The cases fix the rules. An empty user name passes only with an empty password. A ':' in the
// user name, or a CR, LF or embedded NUL in either field, fails. ':', ';', '@' and space are
// allowed in a password. 255 bytes passes and 256 fails for each field.
INSTANTIATE_TEST_SUITE_P(
    Logins, LoginLimitsTest,
    testing::Values(LoginCase{"", "", 1}, LoginCase{"user", "", 1}, LoginCase{"user", "p:a;s@s w", 1},
                    LoginCase{"", "secret", 0}, LoginCase{"us:er", "x", 0}, LoginCase{"user\r", "x", 0},
                    LoginCase{"user", "line\nbreak", 0}, LoginCase{std::string("nu\0l", 4), "x", 0},
                    LoginCase{"user", std::string("nu\0l", 4), 0}, LoginCase{std::string(255, 'u'), "x", 1},
                    LoginCase{std::string(256, 'u'), "x", 0}, LoginCase{"u", std::string(255, 'p'), 1},
                    LoginCase{"u", std::string(256, 'p'), 0}));

class LoginCatalogueTest : public ::testing::Test {
protected:
    // Each test gets a freshly initialised catalogue, so row indexes in every slot begin at 0.
    void SetUp() override { InitCatalogue(&catalogue, nullptr); }
    ProxyCatalogue catalogue;
};

// Builds an untested Socks row for the address and attaches the given login to it.
static ProxyServer WithLogin(const char* address, const char* userName, const char* password) {
    ProxyServer server = ServerOf(address, Socks, StatusUntested);
    server.login = ServerLogin{userName, password};
    return server;
}

TEST_F(LoginCatalogueTest, OneRowPerAddressAndUserNameAddressCaseIgnoredUserNameExact) {
    ServerList& list = catalogue.lists[MyProxyServersSlot];
    // The results are row indexes. Rows 0 to 3 share one address but differ in user name,
    // "DE-session-1" being distinct from "de-session-1", and row 3 has no login. A second row
    // without a login is a duplicate even with another type. An invalid login returns AddInvalid
    // even where its address would otherwise clash.
    EXPECT_EQ(AddServerRow(&catalogue, MyProxyServersSlot, WithLogin("gate:1080", "de-session-1", "a")), 0);
    EXPECT_EQ(AddServerRow(&catalogue, MyProxyServersSlot, WithLogin("GATE:1080", "de-session-2", "a")), 1);
    EXPECT_EQ(AddServerRow(&catalogue, MyProxyServersSlot, WithLogin("gate:1080", "DE-session-1", "b")), 2);
    EXPECT_EQ(AddServerRow(&catalogue, MyProxyServersSlot, "gate:1080", Socks, StatusUntested), 3);
    EXPECT_EQ(AddServerRow(&catalogue, MyProxyServersSlot, WithLogin("Gate:1080", "de-session-1", "c")), AddDuplicate);
    EXPECT_EQ(AddServerRow(&catalogue, MyProxyServersSlot, "GATE:1080", Http, StatusUntested), AddDuplicate);
    EXPECT_EQ(AddServerRow(&catalogue, MyProxyServersSlot, WithLogin("gate:1080", "", "secret")), AddInvalid);
    EXPECT_EQ(AddServerRow(&catalogue, MyProxyServersSlot, WithLogin("gate:1080", "a:b", "x")), AddInvalid);
    // The duplicate add did not overwrite row 0, whose password is still "a".
    EXPECT_EQ(list.Row(0).login.password, "a");
    // RowOfServer matches the address case-insensitively and the user name exactly. RowOfAddress
    // picks row 3, the row without a login, over the earlier rows that have one.
    EXPECT_EQ(list.RowOfServer("GATE:1080", "de-session-2"), 1);
    EXPECT_EQ(list.RowOfServer("gate:1080", "de-session-3"), -1);
    EXPECT_EQ(list.RowOfAddress("gate:1080"), 3);

    // An edit of the user name moves the row's identity with it.
    EditServerRow(&catalogue, MyProxyServersSlot, 1, "gate:1080", Socks, ServerLogin{"de-session-9", "a"});
    // After the edit, row 1 holds de-session-9, so the old key is free again and the next add of
    // it appends as row 4.
    EXPECT_EQ(list.RowOfServer("gate:1080", "de-session-2"), -1);
    EXPECT_EQ(AddServerRow(&catalogue, MyProxyServersSlot, WithLogin("gate:1080", "de-session-2", "z")), 4);
}

TEST_F(LoginCatalogueTest, AddressesOfRowsWithALoginOnlyAreFoundToo) {
    // Only a row with a login holds this address, and RowOfAddress still finds it, with case
    // ignored.
    AddServerRow(&catalogue, NewSlot, WithLogin("paid:3128", "alice", "pw"));
    EXPECT_EQ(catalogue.lists[NewSlot].RowOfAddress("PAID:3128"), 0);
    EXPECT_EQ(catalogue.lists[NewSlot].RowOfAddress("free:3128"), -1);
}

TEST_F(LoginCatalogueTest, MovedServersKeepTheirLoginAndEditKeepsAnUnreadPasswordOnlyWhileUnchanged) {
    // Row 0 has a user name, an empty password and its password held as unreadPassword; row 1 has
    // an ordinary login.
    ProxyServer server = WithLogin("paid:3128", "alice", "");
    server.unreadPassword = "stored-elsewhere";
    AddServerRow(&catalogue, MyProxyServersSlot, server);
    AddServerRow(&catalogue, MyProxyServersSlot, WithLogin("paid:3128", "bob", "pw"));
    // The two rows arrive in the target slot in their old order, each with its login and unread
    // password.
    MoveServersToCategory(&catalogue, {0, 1}, NewSlot);
    const ServerList& moved = catalogue.lists[NewSlot];
    ASSERT_EQ(moved.Count(), 2);
    EXPECT_EQ(moved.Row(0).login.userName, "alice");
    EXPECT_EQ(moved.Row(0).unreadPassword, "stored-elsewhere");
    EXPECT_EQ(moved.Row(1).login.password, "pw");

    catalogue.currentSlot = NewSlot;
    // The address and type change but the password stays empty, so the unread password is kept;
    // the next edit sets a password, which replaces it.
    EditServerRow(&catalogue, NewSlot, 0, "paid:3129", Http, ServerLogin{"alice", ""});
    EXPECT_EQ(moved.Row(0).unreadPassword, "stored-elsewhere");
    EditServerRow(&catalogue, NewSlot, 0, "paid:3129", Http, ServerLogin{"alice", "new"});
    EXPECT_EQ(moved.Row(0).unreadPassword, "");
    EXPECT_EQ(moved.Row(0).login.password, "new");
}

// The Edit Server dialog shows an unread password empty: a user name
// cleared there takes the login away, the unread password with it.
TEST_F(LoginCatalogueTest, AnEditWithoutUserNameDropsAnUnreadPassword) {
    ProxyServer server = WithLogin("paid:3128", "alice", "");
    server.unreadPassword = "stored-elsewhere";
    AddServerRow(&catalogue, MyProxyServersSlot, server);
    // A default ServerLogin has an empty user name, so after the edit the row has no login.
    EditServerRow(&catalogue, MyProxyServersSlot, 0, "paid:3128", Socks, ServerLogin{});
    const ProxyServer& edited = catalogue.lists[MyProxyServersSlot].Row(0);
    EXPECT_FALSE(HasLogin(edited.login));
    EXPECT_EQ(edited.unreadPassword, "");
}

// Every byte from 1 to 255 must escape to unreserved characters and '%' triplets and decode back
// to the same bytes.
TEST(LoginText, PercentEscapesLeaveOnlyUnreservedBytesAndDecodeBack) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all += (char)byte;
    std::string escaped = PercentEscape(all);
    EXPECT_EQ(escaped.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
              std::string::npos);
    EXPECT_EQ(PercentDecode(escaped.data(), escaped.size()), all);
    EXPECT_EQ(PercentEscape("p@ss:w;rd%"), "p%40ss%3Aw%3Brd%25");
    // PercentDecode is lenient: a '%' not followed by two hex digits stays literal, as in "%-",
    // "%4%" and "%zz", while lowercase "%3a" decodes to ':'.
    const char* loose = "100%-sure%4%zz%3a";
    EXPECT_EQ(PercentDecode(loose, std::strlen(loose)), "100%-sure%4%zz:");
}
