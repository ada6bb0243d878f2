#include "manager/window/address_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/catalogue/proxy_catalogue.h"
#include "manager/catalogue/server_import.h"

class AddressLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCatalogue(&catalogue, nullptr);
        for (const char* address : {"a:1", "b:2", "c:3"}) AddServerRow(&catalogue, NewSlot, address, Http, StatusUntested);
    }
    ProxyCatalogue catalogue;
};

TEST_F(AddressLinesTest, EachAddressEndsWithCrLfAndNothingElseIsWritten) {
    EXPECT_EQ(AddressLines(catalogue.lists[NewSlot]), "a:1\r\nb:2\r\nc:3\r\n");
    EXPECT_EQ(AddressLines(catalogue.lists[MyProxyServersSlot]), "");
}

TEST_F(AddressLinesTest, ChosenRowsComeInTheOrderGivenAndMissingRowsArePassedOver) {
    EXPECT_EQ(AddressLines(catalogue.lists[NewSlot], {0, 2}), "a:1\r\nc:3\r\n");
    EXPECT_EQ(AddressLines(catalogue.lists[NewSlot], {2, -1, 7, 1}), "c:3\r\nb:2\r\n");
    EXPECT_EQ(AddressLines(catalogue.lists[NewSlot], {}), "");
}

// Copy with Login: every server as its URL, with the scheme of its type and
// its login escaped; importing the text gives the same servers back.
class LoginLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCatalogue(&catalogue, nullptr);
        Add("10.0.0.1:3128", Http, "", "");
        Add("gate.example:1080", Socks, "de-session-1", "p:a@s/s w%");
        Add("gate.example:1080", Socks, "de-session-2", "");
        Add("a.b:123", Http, "john.doe", "1234");
        Add("proxy:8080", Http, "user", std::string(255, ':'));
    }
    void Add(const char* address, ServerType type, const std::string& userName, const std::string& password) {
        ProxyServer server = ServerOf(address, type, StatusAlive);
        server.login = ServerLogin{userName, password};
        ASSERT_GE(AddServerRow(&catalogue, NewSlot, server), 0);
    }
    const ServerList& List() { return catalogue.lists[NewSlot]; }
    ProxyCatalogue catalogue;
};

TEST_F(LoginLinesTest, EachServerIsAUrlWithItsEscapedLoginEndedByCrLf) {
    EXPECT_EQ(LoginLines(List(), {0, 1, 2, 3}),
              "http://10.0.0.1:3128\r\n"
              "socks5://de-session-1:p%3Aa%40s%2Fs%20w%25@gate.example:1080\r\n"
              "socks5://de-session-2:@gate.example:1080\r\n"
              "http://john.doe:1234@a.b:123\r\n");
    EXPECT_EQ(LoginLines(List(), {3, -1, 9}), "http://john.doe:1234@a.b:123\r\n");
    EXPECT_EQ(LoginLines(List(), {}), "");
}

// The address lines of Export and Copy Server Address carry no login.
TEST_F(LoginLinesTest, AddressLinesStayAddressesOnly) {
    EXPECT_EQ(AddressLines(List()),
              "10.0.0.1:3128\r\ngate.example:1080\r\ngate.example:1080\r\na.b:123\r\nproxy:8080\r\n");
    EXPECT_EQ(AddressLines(List(), {1}), "gate.example:1080\r\n");
}

TEST_F(LoginLinesTest, ImportingTheTextGivesTheSameServersTypesAndLogins) {
    std::vector<int> every = {0, 1, 2, 3, 4};
    const std::string text = LoginLines(List(), every);
    ServerImport import;
    import.Feed(text.data(), text.size());
    import.Finish();
    ASSERT_EQ(import.Servers().size(), every.size());
    for (int row : every) {
        const ProxyServer& copied = List().Row(row);
        const ProxyServer& imported = import.Servers()[row];
        EXPECT_EQ(imported.address, copied.address);
        EXPECT_EQ(imported.type, copied.type);
        EXPECT_EQ(imported.login.userName, copied.login.userName);
        EXPECT_EQ(imported.login.password, copied.login.password);
    }

    // Into another category: every server is new there; into its own, none.
    ProxyCatalogue other;
    InitCatalogue(&other, nullptr);
    EXPECT_EQ(AddServerRows(&other, NewSlot, import.Servers()), 5);
    EXPECT_EQ(AddServerRows(&catalogue, NewSlot, import.Servers()), 0);
}
