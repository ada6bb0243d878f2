/*
 * Tests a table of per-entry proxy server settings kept in a shared mapping. The fixture zeroes a
 * vector of PortServersMappingSize bytes and starts a table in it. Each test then writes a setting
 * built with ClearPortServers, SetPortLogin and AddPortServer, and reads it back with
 * ReadPortServers by entry index and port. The tests cover refusal of spoiled headers, the limits
 * of the adders, clamping of corrupted texts and counts, and a concurrent writer and reader that
 * must never mix two settings.
 */
#include "shared/port_servers.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// The second mapping as the manager creates it.
class PortServersTest : public ::testing::Test {
protected:
    // Runs before each test and again for each case of the spoiling loop, so every case gets a
    // freshly zeroed and started mapping; starting must return 1 or the test stops.
    void SetUp() override {
        mapping.assign(PortServersMappingSize, 0);
        ASSERT_EQ(StartPortServersTable(View(), Size()), 1);
    }
    void* View() { return mapping.data(); }
    unsigned Size() { return (unsigned)mapping.size(); }
    // Lets tests reach header fields and lists directly to corrupt them.
    PortServersTable* Table() { return (PortServersTable*)mapping.data(); }

    // Two servers: a SOCKS one with a full login, and an HTTP one with an empty user name but a
    // password, which must come back with no login at all.
    static PortServers Setting() {
        PortServers setting;
        ClearPortServers(&setting);
        setting.proxyMode = 1;
        setting.choice = ChoiceSite;
        EXPECT_EQ(SetPortLogin(&setting, "port-user", "port:pw"), 1);
        EXPECT_EQ(AddPortServer(&setting, "10.0.0.5:1080", ServerProtocolSocks, "bob", "m1cro&pw"), 1);
        EXPECT_EQ(AddPortServer(&setting, "proxy.example:3128", ServerProtocolHttp, "", "ignored"), 1);
        return setting;
    }

    // Stands in for the shared view; tests can scan every byte of it.
    std::vector<char> mapping;
};

TEST_F(PortServersTest, ASettingReachesItsPortInItsEntryOnly) {
    PortServers written = Setting();
    ASSERT_EQ(WritePortServers(View(), Size(), 5, 9800, &written), 1);

    PortServers read;
    ASSERT_EQ(ReadPortServers(View(), Size(), 5, 9800, &read), 1);
    EXPECT_EQ(read.proxyMode, 1);
    EXPECT_EQ(read.choice, ChoiceSite);
    EXPECT_STREQ(read.portLogin.userName, "port-user");
    EXPECT_STREQ(read.portLogin.password, "port:pw");
    ASSERT_EQ(read.count, 2);
    EXPECT_STREQ(read.servers[0].address, "10.0.0.5:1080");
    EXPECT_EQ(read.servers[0].protocol, ServerProtocolSocks);
    EXPECT_STREQ(read.servers[0].login.userName, "bob");
    EXPECT_STREQ(read.servers[0].login.password, "m1cro&pw");
    EXPECT_EQ(read.servers[1].protocol, ServerProtocolHttp);
    EXPECT_EQ(HasSharedLogin(&read.servers[1].login), 0);
    EXPECT_STREQ(read.servers[1].login.password, "") << "a password without a user name is no login";
    // Still 1 because the SOCKS server keeps bob's login.
    EXPECT_EQ(AnyServerHasLogin(&read), 1);

    // A failed read leaves count at 0, so a reused struct holds no stale servers.
    EXPECT_EQ(ReadPortServers(View(), Size(), 5, 9801, &read), 0) << "another port in the same entry";
    EXPECT_EQ(read.count, 0);
    EXPECT_EQ(ReadPortServers(View(), Size(), 4, 9800, &read), 0) << "another entry";
    ASSERT_EQ(ClearPortServersList(View(), Size(), 5), 1);
    EXPECT_EQ(ReadPortServers(View(), Size(), 5, 9800, &read), 0);
    // Clearing wipes the passwords from the mapping.
    std::string bytes(mapping.begin(), mapping.end());
    // The string was built from the whole byte range, not as C text, so find also searches past
    // zero bytes.
    EXPECT_EQ(bytes.find("m1cro&pw"), std::string::npos);
}

// Each case writes a valid setting to entry 0, then spoils one header field or shrinks the view by
// one byte; both reading and writing must then return 0.
TEST_F(PortServersTest, WhatIsNotATableOfThisLayoutHoldsNoSetting) {
    PortServers written = Setting();
    struct Case {
        const char* name;
        void (*spoil)(PortServersTable*);
        unsigned size;
    };
    const Case cases[] = {
        {"a view smaller than the table", [](PortServersTable*) {}, PortServersMappingSize - 1},
        {"no magic", [](PortServersTable* t) { t->magic = 0; }, PortServersMappingSize},
        {"another layout", [](PortServersTable* t) { t->layout = PortServersLayout + 1; }, PortServersMappingSize},
        {"a size below this layout's", [](PortServersTable* t) { t->size = 16; }, PortServersMappingSize},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(WritePortServers(View(), Size(), 0, 9800, &written), 1);
        c.spoil(Table());
        PortServers read;
        EXPECT_EQ(ReadPortServers(View(), c.size, 0, 9800, &read), 0) << c.name;
        EXPECT_EQ(WritePortServers(View(), c.size, 0, 9800, &written), 0) << c.name;
    }
    // A mapping where StartPortServersTable never ran is refused as well.
    std::vector<char> zero(PortServersMappingSize, 0);
    PortServers read;
    EXPECT_EQ(ReadPortServers(zero.data(), PortServersMappingSize, 0, 9800, &read), 0) << "a mapping never started";
}

TEST_F(PortServersTest, WhatTheWriterRefusesNeverEntersTheSetting) {
    PortServers setting;
    ClearPortServers(&setting);
    std::string longName(LoginTextSize, 'u');
    EXPECT_EQ(AddPortServer(&setting, "a:1", 7, nullptr, nullptr), 0) << "unknown protocol";
    EXPECT_EQ(AddPortServer(&setting, "", ServerProtocolHttp, nullptr, nullptr), 0);
    // Texts of exactly PortServerSize or LoginTextSize characters are refused, since reads give at
    // most size minus one characters.
    EXPECT_EQ(AddPortServer(&setting, std::string(PortServerSize, 'h').c_str(), ServerProtocolHttp, nullptr, nullptr), 0);
    EXPECT_EQ(AddPortServer(&setting, "a:1", ServerProtocolHttp, longName.c_str(), "pw"), 0);
    EXPECT_EQ(SetPortLogin(&setting, "u", longName.c_str()), 0);
    // No refused call added anything.
    EXPECT_EQ(setting.count, 0);
    // Exactly RouteServerCount distinct servers fit, named s0:1, s1:1 and so on.
    for (int i = 0; i < RouteServerCount; ++i)
        EXPECT_EQ(AddPortServer(&setting, ("s" + std::to_string(i) + ":1").c_str(), ServerProtocolHttp, nullptr, nullptr), 1);
    EXPECT_EQ(AddPortServer(&setting, "one-more:1", ServerProtocolHttp, nullptr, nullptr), 0) << "full";
}

// Overwrites entry 2's raw bytes with unterminated texts, count 1000, mode 77 and choice 77. The
// read still succeeds but clamps: count to RouteServerCount, each text to its size minus one, and
// an unknown choice, 77 or -1, to ChoiceStay.
TEST_F(PortServersTest, HostileListsGiveTerminatedTextsOrNoSetting) {
    PortServers written = Setting();
    ASSERT_EQ(WritePortServers(View(), Size(), 2, 9800, &written), 1);
    PortServersList* list = &Table()->lists[2];
    std::memset(list->setting.servers[0].address, 'A', PortServerSize);
    std::memset(list->setting.servers[0].login.userName, 'U', LoginTextSize);
    std::memset(list->setting.portLogin.password, 'P', LoginTextSize);
    list->setting.count = 1000;
    list->setting.proxyMode = 77;
    list->setting.choice = 77;
    PortServers read;
    ASSERT_EQ(ReadPortServers(View(), Size(), 2, 9800, &read), 1);
    EXPECT_EQ(read.count, RouteServerCount);
    // Mode 77 is read back as 1.
    EXPECT_EQ(read.proxyMode, 1);
    EXPECT_EQ(read.choice, ChoiceStay) << "an unknown choice is today's";
    list->setting.choice = -1;
    ASSERT_EQ(ReadPortServers(View(), Size(), 2, 9800, &read), 1);
    EXPECT_EQ(read.choice, ChoiceStay);
    EXPECT_EQ(std::string(read.servers[0].address), std::string(PortServerSize - 1, 'A'));
    EXPECT_EQ(std::strlen(read.servers[0].login.userName), (size_t)LoginTextSize - 1);
    EXPECT_EQ(std::strlen(read.portLogin.password), (size_t)LoginTextSize - 1);

    // One unknown protocol in the second server fails the whole read, not just that server.
    list->setting.servers[1].protocol = 9;  // a protocol the relay does not speak
    EXPECT_EQ(ReadPortServers(View(), Size(), 2, 9800, &read), 0);
    EXPECT_EQ(read.count, 0);
    list->sequence = 1;  // a write that never ends
    list->setting.servers[1].protocol = ServerProtocolHttp;
    // With sequence left at 1, the read returns 0 even though the protocol is valid again, instead
    // of waiting for the write to end.
    EXPECT_EQ(ReadPortServers(View(), Size(), 2, 9800, &read), 0);
}

// The manager thread rewrites entry 7 5000 times, each setting built from a single digit. A
// successful read must show that same digit in the port password, the server user name and the
// address.
TEST_F(PortServersTest, AReaderNeverSeesAHalfWrittenSetting) {
    // Each write names one digit throughout: a torn copy would mix two.
    std::atomic<bool> done{false};
    std::thread manager([&] {
        for (int i = 0; i < 5000; ++i) {
            std::string digit(40, (char)('0' + i % 10));
            PortServers setting;
            ClearPortServers(&setting);
            SetPortLogin(&setting, digit.c_str(), digit.c_str());
            AddPortServer(&setting, (digit + ":1").c_str(), ServerProtocolSocks, digit.c_str(), digit.c_str());
            WritePortServers(View(), Size(), 7, 9800, &setting);
        }
        done = true;
    });
    int wrong = 0;
    while (!done) {
        PortServers read;
        // Reads that return 0 are skipped rather than counted as mixed.
        if (ReadPortServers(View(), Size(), 7, 9800, &read) != 1) continue;
        char digit = read.portLogin.userName[0];
        std::string expected(40, digit);
        if (std::string(read.portLogin.password) != expected || std::string(read.servers[0].login.userName) != expected ||
            std::string(read.servers[0].address) != expected + ":1")
            ++wrong;
    }
    manager.join();
    EXPECT_EQ(wrong, 0);
}
