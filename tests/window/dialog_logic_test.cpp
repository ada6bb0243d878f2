#include "manager/window/dialog_logic.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

static const int HostBox = 1002, PortBox = 1005;

struct ServerCase {
    DialogMode mode;
    const char* host;
    const char* port;
    const char* message;  // null: accepted
    int focus;
    const char* address;  // what OK hands back
};

// Line breaks shown as \r and \n.
static std::string Visible(const char* text) {
    std::string shown;
    for (const char* c = text; *c != '\0'; ++c) shown += *c == '\r' ? "\\r" : *c == '\n' ? "\\n" : std::string(1, *c);
    return shown;
}

static std::ostream& operator<<(std::ostream& out, const ServerCase& c) {
    return out << (c.mode == AddMode ? "add" : "edit") << " \"" << Visible(c.host) << "\" \"" << Visible(c.port)
               << "\"";
}

class ServerDialogTest : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerDialogTest, ChecksAndBuildsTheAddress) {
    const ServerCase& c = GetParam();
    ServerDialogData data = {c.mode, c.host, c.port, Http, "", ""};
    DialogProblem problem = CheckServerDialog(data, HostBox, PortBox);
    if (c.message == nullptr) {
        EXPECT_EQ(problem.message, nullptr);
        EXPECT_EQ(ServerDialogAddress(data), c.address);
    } else {
        ASSERT_NE(problem.message, nullptr);
        EXPECT_STREQ(problem.message, c.message);
        EXPECT_EQ(problem.icon, IconWarning);
        EXPECT_EQ(problem.focusControl, c.focus);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ServerDialogTest,
    ::testing::Values(
        ServerCase{AddMode, "", "8080", "Please enter valid Server hostname", HostBox, nullptr},
        ServerCase{AddMode, "h", "", "Please enter valid Port Number", PortBox, nullptr},
        ServerCase{AddMode, "h", "abc", "Please enter valid Port Number", PortBox, nullptr},
        ServerCase{AddMode, "h", "0", "Please enter valid Port Number", PortBox, nullptr},
        ServerCase{EditMode, "", "80", "Please enter valid Server hostname", HostBox, nullptr},
        ServerCase{EditMode, "h", "0", "Please enter valid Port number", PortBox, nullptr},
        ServerCase{AddMode, "10.0.0.1", " 080", nullptr, 0, "10.0.0.1:80"},
        ServerCase{EditMode, "10.0.0.1", " 080", nullptr, 0, "10.0.0.1: 080"},
        ServerCase{AddMode, "h", "3128abc", nullptr, 0, "h:3128"},
        ServerCase{AddMode, "1.2.3.4:3128", "8080", nullptr, 0, "1.2.3.4:3128:8080"},
        ServerCase{AddMode, "h", "-5", nullptr, 0, "h:-5"},
        ServerCase{AddMode, "h", "1234567890123456789", nullptr, 0, "h:2147483647"},  // first 15 digits, held
        ServerCase{AddMode, "a b", "70000", nullptr, 0, "a b:70000"},
        // What a line of the catalogue file cannot hold: ';', CR, LF.
        ServerCase{AddMode, "a;b", "80", "Please enter valid Server hostname", HostBox, nullptr},
        ServerCase{AddMode, "a\rb", "80", "Please enter valid Server hostname", HostBox, nullptr},
        ServerCase{EditMode, "a\nb", "80", "Please enter valid Server hostname", HostBox, nullptr},
        ServerCase{EditMode, "a;", "80", "Please enter valid Server hostname", HostBox, nullptr},
        ServerCase{EditMode, "h", "80;0;0;;;3", "Please enter valid Server hostname", HostBox, nullptr},
        ServerCase{EditMode, "h", "80\r\n", "Please enter valid Server hostname", HostBox, nullptr},
        ServerCase{EditMode, "", "80;", "Please enter valid Server hostname", HostBox, nullptr},
        ServerCase{EditMode, "h", "0;", "Please enter valid Port number", PortBox, nullptr},
        ServerCase{AddMode, "h", "80;0;0;;;3", nullptr, 0, "h:80"}));  // added: the port is rewritten

TEST(ServerDialog, EditModeSplitsTheRowAtItsFirstColon) {
    ServerDialogData data = ServerDialogForRow(ServerOf("10.0.0.1:3128", Socks, StatusAlive));
    EXPECT_EQ(data.host, "10.0.0.1");
    EXPECT_EQ(data.port, "3128");
    EXPECT_EQ(data.type, Socks);
    EXPECT_EQ(data.userName, "");
    EXPECT_EQ(data.password, "");
    data = ServerDialogForRow(ServerOf("a:b:c", Http, StatusUntested));
    EXPECT_EQ(data.host, "a");
    EXPECT_EQ(data.port, "b:c");
    EXPECT_EQ(data.type, Http);
}

// Edit shows the login; a password that could not be read on this computer
// shows empty, and OK hands back what the boxes hold.
TEST(ServerDialog, EditModeShowsTheLoginAndOkHandsItBack) {
    ProxyServer server = ServerOf("gate.example:1080", Socks, StatusAlive);
    server.login = ServerLogin{"de-session-1", "p:a@ss"};
    ServerDialogData data = ServerDialogForRow(server);
    EXPECT_EQ(data.userName, "de-session-1");
    EXPECT_EQ(data.password, "p:a@ss");
    EXPECT_EQ(ServerDialogLogin(data).userName, "de-session-1");
    EXPECT_EQ(ServerDialogLogin(data).password, "p:a@ss");

    server.login.password.clear();
    server.unreadPassword = "stored-elsewhere";
    EXPECT_EQ(ServerDialogForRow(server).password, "");
}

TEST(ServerDialog, AddModeHandsBackTheServerWithItsLoginUntested) {
    ServerDialogData data = {AddMode, "gate.example", " 01080", Socks, "alice", "secret"};
    ProxyServer server = ServerDialogServer(data);
    EXPECT_EQ(server.address, "gate.example:1080");
    EXPECT_EQ(server.type, Socks);
    EXPECT_EQ(server.status, StatusUntested);
    EXPECT_EQ(server.login.userName, "alice");
    EXPECT_EQ(server.login.password, "secret");
    EXPECT_EQ(server.unreadPassword, "");
}

// A refused login: its message, and the box to correct.
// The same limits for a server's login and for a mapped port's own.
TEST(ServerDialog, LoginWithinItsLimitsOrAWarning) {
    const int UserBox = 1006, PasswordBox = 1007;
    struct Case {
        std::string userName;
        std::string password;
        const char* message;  // null: accepted
        int focus;
    } cases[] = {
        {"", "", nullptr, 0},
        {"alice", "", nullptr, 0},
        {"alice", "p:a;s@s w%", nullptr, 0},
        {"user-country-de-session-7f3a", "x", nullptr, 0},
        {std::string(255, 'u'), std::string(255, 'p'), nullptr, 0},
        {"", "secret", "Please enter a User name for the Password", UserBox},
        {"", std::string(256, 'p'), "Please enter a User name for the Password", UserBox},
        {"al:ice", "x", "Please enter valid User name (at most 255 characters, no ':')", UserBox},
        {std::string(256, 'u'), "x", "Please enter valid User name (at most 255 characters, no ':')", UserBox},
        {"al\rice", "x", "Please enter valid User name (at most 255 characters, no ':')", UserBox},
        {std::string(256, 'u'), std::string(256, 'p'), "Please enter valid User name (at most 255 characters, no ':')",
         UserBox},
        {"alice", std::string(256, 'p'), "Please enter valid Password (at most 255 characters)", PasswordBox},
        {"alice", "line\nbreak", "Please enter valid Password (at most 255 characters)", PasswordBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userName.substr(0, 20) + " / " + c.password.substr(0, 20));
        ServerDialogData data = {EditMode, "h", "80", Http, c.userName, c.password};
        MappedPortDialogData port = {EditMode, 0, "Web", "9800", 0, 1, c.userName, c.password};
        for (DialogProblem problem :
             {CheckServerLogin(data, UserBox, PasswordBox), CheckMappedPortLogin(port, UserBox, PasswordBox)}) {
            if (c.message == nullptr) {
                EXPECT_EQ(problem.message, nullptr);
                continue;
            }
            ASSERT_NE(problem.message, nullptr);
            EXPECT_STREQ(problem.message, c.message);
            EXPECT_EQ(problem.icon, IconWarning);
            EXPECT_EQ(problem.focusControl, c.focus);
        }
    }
}

static std::vector<MappedPort> Rows(std::initializer_list<const char*> numbers) {
    std::vector<MappedPort> rows;
    for (const char* number : numbers) {
        MappedPort port;
        port.name = "p";
        port.number = number;
        rows.push_back(port);
    }
    return rows;
}

TEST(MappedPortDialog, ChecksNameNumberAndClashes) {
    const int NameBox = 1002, NumberBox = 1003;
    std::vector<MappedPort> rows = Rows({"8080", "9800", "9801"});
    struct Case {
        MappedPortDialogData data;
        const char* message;
        MessageIcon icon;
        int focus;
    } cases[] = {
        {{AddMode, -1, "", "1"}, "Please enter Port Name", IconWarning, NameBox},
        {{AddMode, -1, "x", ""}, "Please enter valid Port Number", IconWarning, NumberBox},
        {{AddMode, -1, "x", "zero"}, "Please enter valid Port Number", IconWarning, NumberBox},
        {{AddMode, -1, "x", "9800"}, "Port already added", IconInformation, 0},
        {{AddMode, -1, "x", "09800"}, "Port already added", IconInformation, 0},
        {{EditMode, 1, "x", "9800"}, nullptr, IconWarning, 0},  // the edited row keeps its number
        {{EditMode, 2, "x", "9800"}, "Port already added", IconInformation, 0},
        {{AddMode, -1, "x", "9802"}, nullptr, IconWarning, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.name + " / " + c.data.number);
        DialogProblem problem = CheckMappedPortDialog(c.data, rows, NameBox, NumberBox);
        if (c.message == nullptr) {
            EXPECT_EQ(problem.message, nullptr);
            continue;
        }
        ASSERT_NE(problem.message, nullptr);
        EXPECT_STREQ(problem.message, c.message);
        EXPECT_EQ(problem.icon, c.icon);
        EXPECT_EQ(problem.focusControl, c.focus);
    }
}

// Edit shows the row's settings and login; OK hands the login back, the
// password as given while its box was not changed.
TEST(MappedPortDialog, EditModeShowsTheProxyModeAndLoginAndOkHandsThemBack) {
    MappedPort port;
    port.name = "Web";
    port.number = "9800";
    port.failover = 1;
    port.proxyMode = 1;
    port.login = ServerLogin{"bob", "p:w@d"};
    MappedPortDialogData data = MappedPortDialogForRow(port, 3);
    EXPECT_EQ(data.mode, EditMode);
    EXPECT_EQ(data.editedRow, 3);
    EXPECT_EQ(data.name, "Web");
    EXPECT_EQ(data.number, "9800");
    EXPECT_EQ(data.failover, 1);
    EXPECT_EQ(data.proxyMode, 1);
    EXPECT_EQ(data.userName, "bob");
    EXPECT_EQ(data.password, "p:w@d");
    ServerLogin login = MappedPortDialogLogin(data);
    EXPECT_EQ(login.userName, "bob");
    EXPECT_EQ(login.password, "p:w@d");

    MappedPortDialogData fresh = NewMappedPortDialogData();
    EXPECT_EQ(fresh.mode, AddMode);
    EXPECT_EQ(fresh.proxyMode, 0);
    EXPECT_TRUE(fresh.userName.empty() && fresh.password.empty());
}

// "Same server per site" only with proxy mode: refused otherwise, the list
// focused; every other choice goes with either mode. The row's choice is
// shown, an unknown one as Stay, and a new port starts with Stay.
TEST(MappedPortDialog, SameServerPerSiteWantsProxyModeAndEditShowsTheRowsChoice) {
    const int ChoiceList = 1008;
    struct Case {
        int choice;
        int proxyMode;
        bool refused;
    };
    const Case cases[] = {
        {ChoiceStay, 0, false},    {ChoiceFastest, 0, false}, {ChoiceRotate, 0, false}, {ChoiceSite, 0, true},
        {ChoiceStay, 1, false},    {ChoiceFastest, 1, false}, {ChoiceRotate, 1, false}, {ChoiceSite, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("choice " + std::to_string(c.choice) + " proxy mode " + std::to_string(c.proxyMode));
        MappedPortDialogData data = NewMappedPortDialogData();
        data.name = "Web";
        data.number = "9800";
        data.choice = c.choice;
        data.proxyMode = c.proxyMode;
        DialogProblem problem = CheckMappedPortChoice(data, ChoiceList);
        if (!c.refused) {
            EXPECT_EQ(problem.message, nullptr);
            continue;
        }
        ASSERT_NE(problem.message, nullptr);
        EXPECT_STREQ(problem.message, "Please turn on \"Answer HTTP and SOCKS requests on this port\" for \"Same "
                                      "server per site\": only a port that answers the requests itself knows "
                                      "their sites");
        EXPECT_EQ(problem.icon, IconWarning);
        EXPECT_EQ(problem.focusControl, ChoiceList);
    }

    EXPECT_EQ(NewMappedPortDialogData().choice, ChoiceStay);
    struct Shown {
        int stored;
        int shown;
    };
    const Shown shown[] = {{ChoiceStay, ChoiceStay}, {ChoiceFastest, ChoiceFastest}, {ChoiceRotate, ChoiceRotate},
                           {ChoiceSite, ChoiceSite}, {ServerChoiceCount, ChoiceStay}, {-1, ChoiceStay}};
    for (const Shown& s : shown) {
        MappedPort port;
        port.choice = s.stored;
        EXPECT_EQ(MappedPortDialogForRow(port, 0).choice, s.shown) << s.stored;
    }
}

TEST(MappedPortDialog, NumberTextLosesTheBlanksAroundIt) {
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {{"8080", "8080"},       {" 8080", "8080"}, {" 9853 ", "9853"}, {"\t9853\t ", "9853"},
                 {"98 53", "98 53"},     {"   ", ""},       {"", ""},           {"080", "080"},
                 {" 8080x ", "8080x"}};
    for (const Case& c : cases) EXPECT_EQ(MappedPortNumberText(c.typed), c.stored) << "[" << c.typed << "]";
}

TEST(CategoryDialog, NameMustNotBeEmpty) {
    DialogProblem problem = CheckCategoryName("", 1002);
    ASSERT_NE(problem.message, nullptr);
    EXPECT_STREQ(problem.message, "Please enter valid Category name");
    EXPECT_EQ(problem.focusControl, 1002);
    EXPECT_EQ(CheckCategoryName("Work", 1002).message, nullptr);
}

// Preferences' number boxes: whole numbers in range pass, anything else is
// refused with a message that names the range of the first box refused.
TEST(PreferencesDialog, NumberBoxesTakeWholeNumbersInTheirRange) {
    const int ProbesBox = 1007, TimeoutBox = 1008;
    const char* const probesRange = "Please enter a number of servers tested at once from 1 to 512";
    const char* const timeoutRange = "Please enter a test time-out from 1 to 300 seconds";
    struct Case {
        const char* probes;
        const char* timeout;
        const char* message;  // null: in order
        int focus;
        int wantProbes, wantTimeout;
    } cases[] = {
        {"8", "30", nullptr, 0, 8, 30},
        {"1", "1", nullptr, 0, 1, 1},
        {"512", "300", nullptr, 0, 512, 300},
        {" 64 ", "\t10", nullptr, 0, 64, 10},
        {"0064", "010", nullptr, 0, 64, 10},
        {"0", "30", probesRange, ProbesBox, 0, 0},
        {"513", "30", probesRange, ProbesBox, 0, 0},
        {"", "30", probesRange, ProbesBox, 0, 0},
        {"-5", "30", probesRange, ProbesBox, 0, 0},
        {"5x", "30", probesRange, ProbesBox, 0, 0},
        {"1 2", "30", probesRange, ProbesBox, 0, 0},
        {"99999999999999999999", "30", probesRange, ProbesBox, 0, 0},
        {"8", "0", timeoutRange, TimeoutBox, 0, 0},
        {"8", "301", timeoutRange, TimeoutBox, 0, 0},
        {"8", "", timeoutRange, TimeoutBox, 0, 0},
        {"8", "4294967326", timeoutRange, TimeoutBox, 0, 0},
        {"600", "600", probesRange, ProbesBox, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.probes + "] [" + c.timeout + "]");
        int probes = 0, timeout = 0;
        NumberProblem problem = CheckPreferencesNumbers(PreferencesNumbers{c.probes, c.timeout}, ProbesBox,
                                                        TimeoutBox, &probes, &timeout);
        EXPECT_EQ(problem.message, c.message != nullptr ? c.message : "");
        EXPECT_EQ(problem.focusControl, c.focus);
        EXPECT_EQ(probes, c.wantProbes);
        EXPECT_EQ(timeout, c.wantTimeout);
    }
}
