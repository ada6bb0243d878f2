/*
 * Tests how the manager's state is loaded and saved. LoadState reads a settings profile into the
 * catalogue, the flags and the window, which it reaches through ManagerStateAccess, and SaveState
 * writes them back from the same objects. FakeManager stands in for the window: it records each
 * callback as a line of text so the order of calls can be compared, and it holds the port rows
 * that a save reads. Tests use either MapProfile, which keeps values in a map and logs every write
 * as key=value, or IniProfile over config.ini text for round trips in which unchanged keys must
 * keep their text. Further suites cover port keys written only when they change, port passwords
 * stored protected as hex, unreadable passwords kept until they are replaced, and the cap on the
 * port count.
 */
#include "manager/catalogue/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "manager/window/stored_ports.h"
#include "manager/catalogue/ini_profile.h"
#include "manager/catalogue/password_seal.h"
#include "manager/ports/mapped_ports.h"
#include "shared/base64.h"

// Plays the main window: records what the load does and answers the save.
class FakeManager : public ManagerStateAccess {
public:
    // Returns whatever the test put in maximized, so a test can make the save see a maximized
    // window.
    int IsMaximized() override { return maximized; }
    WindowRect OuterRect() override { return rect; }
    // Keeps the placed rectangle and notes it as "place left,top WxH", for a load that has stored
    // geometry.
    void PlaceWindow(const WindowRect& placed) override {
        rect = placed;
        Note("place " + std::to_string(placed.left) + "," + std::to_string(placed.top) + " " +
             std::to_string(placed.width) + "x" + std::to_string(placed.height));
    }
    // Notes a size without a position, which a load uses when it has no usable stored geometry.
    void SizeWindow(int width, int height) override {
        rect.width = width;
        rect.height = height;
        Note("size " + std::to_string(width) + "x" + std::to_string(height));
    }
    int SplitterTop() override { return splitterTop; }
    int SplitterLeft() override { return splitterLeft; }
    // Keeps both splitter positions so a later save reads the values that were placed.
    void PlaceSplitters(int top, int left) override {
        splitterTop = top;
        splitterLeft = left;
        Note("splitters " + std::to_string(top) + "," + std::to_string(left));
    }
    int MappedPortCount() override { return (int)ports.size(); }
    // Rows as the window shows them.
    StoredPort MappedPortRow(int row) override { return StoredFromPort(ports[row]); }
    // Turns the stored row back into a MappedPort, keeps it for later saves, and notes its cells
    // for columns 0 to PortServerColumn joined by '|', plus "|failover" when set. A load then
    // compares as lines such as "port Web|9800|Enabled|a:1".
    void AppendMappedPort(const StoredPort& stored) override {
        MappedPort port = PortFromStored(stored);
        ports.push_back(port);
        std::string cells;
        for (int column = 0; column <= PortServerColumn; ++column)
            cells += (column > 0 ? "|" : "") + PortCellText(port, column);
        if (port.failover) cells += "|failover";
        Note("port " + cells);
    }
    void SetLocalOnly(uint8_t value) override { Note("localOnly " + std::to_string(value)); }
    void SetAutorun(int flag) override { Note("autorun " + std::to_string(flag)); }

    // calls is the ordered log that the tests compare whole or by position.
    void Note(const std::string& what) { calls.push_back(what); }
    int maximized = 0;
    WindowRect rect = {0, 0, 0, 0};
    int splitterTop = 0;
    int splitterLeft = 0;
    std::vector<MappedPort> ports;
    std::vector<std::string> calls;
};

// A row as the window shows it: "Enabled", "Disabled" or another status.
static MappedPort Port(const char* name, const char* number, const char* status, const char* server) {
    MappedPort port;
    port.name = name;
    port.number = number;
    // Text equal to PortEnabledText or PortDisabledText maps to that state. Any other text, such
    // as "maybe", becomes PortStateAsStored and is kept in storedStatus, so a save writes it back
    // unchanged.
    port.state = std::string(status) == PortEnabledText    ? PortEnabled
                 : std::string(status) == PortDisabledText ? PortDisabled
                                                           : PortStateAsStored;
    if (port.state == PortStateAsStored) port.storedStatus = status;
    port.server.address = server;
    return port;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { InitCatalogue(&catalogue, nullptr); }
    // Load and Save share one catalogue, profile, storage, fake window and flags, so a test can
    // load and then save over the same values.
    void Load() { LoadState(&catalogue, &settings, &storage, &manager, &flags); }
    void Save() { SaveState(&catalogue, &settings, &storage, &manager, &flags); }

    ProxyCatalogue catalogue;
    MapProfile settings;
    MemoryStorage storage;
    FakeManager manager;
    // The braces give autorun first, then localOnly: the save of {1, 0} writes main/autorun=1 and
    // acceptfromlocalcomputer=0.
    ManagerFlags flags = {0, 0};
};

TEST_F(SettingsTest, FirstRunWritesTheDefaultsInOrderAndLoadsPortDefault) {
    // The defaults are one port named Default, written field by field before ports_count, in this
    // exact order.
    WriteFirstRunDefaults(&settings);
    std::vector<std::string> writes = {"port0/name=Default", "port0/port=9800", "port0/status=0", "port0/server=None",
                                       "main/ports_count=1"};
    EXPECT_EQ(settings.writes, writes);

    // With only the defaults present, local-only and autorun both load as 1. Because no geometry
    // is stored, the window is sized to 600x500 instead of placed, and the splitters go to
    // 150,180.
    Load();
    std::vector<std::string> calls = {"localOnly 1", "autorun 1", "port Default|9800|Disabled|None", "size 600x500",
                                      "splitters 150,180"};
    EXPECT_EQ(manager.calls, calls);
    EXPECT_EQ(flags.autorun, 1);
    EXPECT_EQ(flags.localOnly, 1);
}

TEST_F(SettingsTest, LoadsStoredValuesInTheirOrder) {
    // port1's "9801x" is kept as text and port2's unknown status is shown as it is. port3 exists
    // but lies beyond ports_count=3, so it is never read. The category entry makes the catalogue
    // hold four categories, the last named "Work".
    settings.values = {{"categories/cat1", "Work(4)"},
                       {"main/autorun", "0"},
                       {"network/acceptfromlocalcomputer", "2"},
                       {"main/ports_count", "3"},
                       {"port0/name", "Web"}, {"port0/port", "9800"}, {"port0/status", "1"}, {"port0/server", "a:1"},
                       {"port1/name", "Mail"}, {"port1/port", "9801x"}, {"port1/status", "0"}, {"port1/server", "None"},
                       {"port2/name", "Odd"}, {"port2/port", "9802"}, {"port2/status", "maybe"}, {"port2/server", "b:2"},
                       {"port3/name", "Leftover"}, {"port3/port", "9803"},
                       {"window/left", "10"}, {"window/top", "20"}, {"window/width", "700"}, {"window/height", "550"},
                       {"window/spliter_top", "200"}, {"window/spliter_left", "250"}};
    Load();
    std::vector<std::string> calls = {"localOnly 1",
                                      "autorun 0",
                                      "port Web|9800|Enabled|a:1",
                                      "port Mail|9801x|Disabled|None",
                                      "port Odd|9802|maybe|b:2",
                                      "place 10,20 700x550",
                                      "splitters 200,250"};
    EXPECT_EQ(manager.calls, calls);
    // The flags keep the stored 2, while the port table was told 1.
    EXPECT_EQ(flags.localOnly, 2);
    ASSERT_EQ(catalogue.categories.size(), 4u);
    EXPECT_EQ(catalogue.categories[3].name, "Work");
}

// Any nonzero value is local-only, as Preferences shows it: a multiple of
// 256 has a low byte of 0, which the relays would read as "any client".
TEST_F(SettingsTest, EveryNonzeroAcceptLocalValueReachesTheTableAsOne) {
    struct Case {
        const char* stored;
        const char* table;
    } cases[] = {{"1", "localOnly 1"}, {"256", "localOnly 1"}, {"512", "localOnly 1"}, {"-256", "localOnly 1"},
                 {"-1", "localOnly 1"}, {"0", "localOnly 0"},   {"", "localOnly 1"}};
    // Every case reloads on the same fixture; the first noted call is always the localOnly one. An
    // empty value loads as 1, as a missing key does on first run.
    for (const Case& c : cases) {
        manager.calls.clear();
        settings.values["network/acceptfromlocalcomputer"] = c.stored;
        Load();
        ASSERT_FALSE(manager.calls.empty());
        EXPECT_EQ(manager.calls[0], c.table) << c.stored;
    }
    // The stored value itself goes back as it was.
    settings.values["network/acceptfromlocalcomputer"] = "256";
    Load();
    // Clearing the log first means only this save's writes are checked; the value saved is "256"
    // again, not the 1 given to the table.
    settings.writes.clear();
    Save();
    EXPECT_EQ(settings.values["network/acceptfromlocalcomputer"], "256");
}

TEST_F(SettingsTest, ZeroWidthIgnoresTheStoredPosition) {
    // A zero width makes the stored position count as absent, so the call before the splitters is
    // the default size, not a place.
    settings.values = {{"window/left", "10"}, {"window/top", "20"}, {"window/width", "0"}, {"window/height", "550"}};
    Load();
    EXPECT_EQ(manager.calls[manager.calls.size() - 2], "size 600x500");
}

TEST_F(SettingsTest, SaveWritesEverythingAndMapsPortStatuses) {
    manager.rect = {5, 6, 640, 480};
    manager.splitterTop = 160;
    manager.splitterLeft = 190;
    manager.ports = {Port("Web", "9800", "Enabled", "a:1"), Port("Mail", "9801", "Disabled", "None"),
                     Port("Odd", "9802", "maybe", "b:2")};
    flags = {1, 0};
    // One catalogue row, so the catalogue storage receives a single line.
    AddServerRow(&catalogue, MyProxyServersSlot, "m:1", Http, StatusUntested);
    Save();
    // The window, flag and splitter keys come first, with ports_count last among them; the port
    // sections are the last writes.
    std::vector<std::string> head = {"window/left=5", "window/top=6", "window/width=640", "window/height=480",
                                     "main/autorun=1", "network/acceptfromlocalcomputer=0", "window/spliter_top=160",
                                     "window/spliter_left=190", "main/ports_count=3"};
    ASSERT_GE(settings.writes.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(settings.writes.begin(), settings.writes.begin() + head.size()), head);
    // Enabled saves as 1 and Disabled as 0, while the unknown status is written back as its own
    // text.
    std::vector<std::string> tail = {"port0/name=Web",   "port0/port=9800",   "port0/status=1",   "port0/server=a:1",
                                     "port1/name=Mail",  "port1/port=9801",   "port1/status=0",   "port1/server=None",
                                     "port2/name=Odd",   "port2/port=9802",   "port2/status=maybe", "port2/server=b:2"};
    EXPECT_EQ(std::vector<std::string>(settings.writes.end() - tail.size(), settings.writes.end()), tail);
    // The catalogue row goes to storage, not to the profile, as one CRLF-terminated line.
    EXPECT_EQ(storage.text, "m:1;0;0;;;16\r\n");
}

// While maximized, the save writes no window key, so the geometry from before the maximize
// survives rather than the maximized rectangle.
TEST_F(SettingsTest, MaximizedWindowKeepsTheGeometryStoredBefore) {
    settings.values = {{"window/left", "10"}, {"window/top", "20"}, {"window/width", "700"}, {"window/height", "550"}};
    manager.maximized = 1;
    manager.rect = {-8, -8, 1296, 1040};
    Save();
    EXPECT_EQ(settings.values["window/left"], "10");
    EXPECT_EQ(settings.values["window/width"], "700");
    for (const std::string& write : settings.writes) EXPECT_NE(write.rfind("window/left", 0), 0u) << write;
}

TEST(SettingsFile, LeftoverPortSectionsStayButAreNotRead) {
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, nullptr);
    // IniProfile starts from empty text; Text() yields the file as it now stands, and reopening
    // that text stands for reading config.ini again.
    IniProfile settings("");
    MemoryStorage storage;
    FakeManager manager;
    ManagerFlags flags = {1, 1};
    manager.ports = {Port("a", "1", "Enabled", "None"), Port("b", "2", "Disabled", "None"),
                     Port("c", "3", "Disabled", "x:1")};
    SaveState(&catalogue, &settings, &storage, &manager, &flags);
    // The second save has two ports over a file that has three. port2's section is left in the
    // text, but ports_count now says 2, so the load reads only two rows.
    manager.ports.pop_back();
    IniProfile reopened(settings.Text());
    SaveState(&catalogue, &reopened, &storage, &manager, &flags);

    IniProfile next(reopened.Text());
    char name[RowTextSize];
    next.ReadText("port2", "name", "", name, sizeof name);
    EXPECT_STREQ(name, "c");
    FakeManager loaded;
    LoadState(&catalogue, &next, &storage, &loaded, &flags);
    ASSERT_EQ(loaded.ports.size(), 2u);
    EXPECT_EQ(loaded.ports[0].state, PortEnabled);
    EXPECT_EQ(loaded.ports[1].name, "b");
}

// config.ini with one port whose section holds key=stored (no key for
// nullptr), loaded; Save writes the port as the test left it over the same
// text, and reads the key and the port back.
class OnePortRoundTrip {
public:
    // Builds the file text, appends the key line only when stored is given, and loads it right
    // away into the fake window.
    OnePortRoundTrip(const char* key, const char* stored) : key(key) {
        file = "[main]\r\nports_count=1\r\n[port0]\r\nname=Web\r\nport=9800\r\nstatus=0\r\nserver=None\r\n";
        if (stored != nullptr) file += std::string(key) + "=" + stored + "\r\n";
        InitCatalogue(&catalogue, nullptr);
        IniProfile settings(file);
        LoadState(&catalogue, &settings, &storage, &manager, &flags);
    }
    bool Loaded() const { return manager.ports.size() == 1; }
    MappedPort& Port() { return manager.ports.at(0); }
    // The key's value after the save ("(none)" without the key); reloaded
    // gets the port as the saved file gives it.
    std::string Save(MappedPort* reloaded) {
        // The save goes over the original file text, so keys that the save leaves alone keep their
        // text as it was.
        IniProfile saved(file);
        SaveState(&catalogue, &saved, &storage, &manager, &flags);
        IniProfile reread(saved.Text());
        char value[RowTextSize] = "";
        // Gives "(none)" when the saved section has no such key, which the cases use for "no key".
        reread.ReadText("port0", key, "(none)", value, sizeof value);
        FakeManager again;
        LoadState(&catalogue, &reread, &storage, &again, &flags);
        // A wrong port count is reported without stopping the test, and reloaded is then left as
        // the caller made it.
        if (again.ports.size() == 1) *reloaded = again.ports[0];
        else ADD_FAILURE() << "the saved file holds " << again.ports.size() << " ports";
        return value;
    }

private:
    const char* key;
    std::string file;
    ProxyCatalogue catalogue;
    MemoryStorage storage;
    FakeManager manager;
    // localOnly is 1 here, so the flag values do not differ between a case's save and its reload.
    ManagerFlags flags = {0, 1};
};

// "choice": missing, empty or unknown is Stay; saved as its word, and Stay
// as "stay" only over a value the section held.
TEST(SettingsFile, TheChoiceKeyLoadsItsWordAndSavesOnlyWhatChanged) {
    struct Case {
        const char* stored;  // nullptr: no key
        int loaded;
        int savedAs;
        const char* saved;  // nullptr: no key
    };
    // " Site " loads as Site, with spaces and case ignored, and saves as "site". With no key, only
    // a change such as Rotate is written. A held word that is unknown loads as Stay and saves as
    // "stay", while an empty value stays empty.
    const Case cases[] = {
        {nullptr, ChoiceStay, ChoiceStay, nullptr},           {nullptr, ChoiceStay, ChoiceRotate, "rotate"},
        {"fastest", ChoiceFastest, ChoiceFastest, "fastest"}, {" Site ", ChoiceSite, ChoiceSite, "site"},
        {"rotate", ChoiceRotate, ChoiceStay, "stay"},         {"stay", ChoiceStay, ChoiceStay, "stay"},
        {"sometimes", ChoiceStay, ChoiceStay, "stay"},        {"", ChoiceStay, ChoiceStay, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "(no key)");
        OnePortRoundTrip file("choice", c.stored);
        ASSERT_TRUE(file.Loaded());
        EXPECT_EQ(file.Port().choice, c.loaded);
        file.Port().choice = c.savedAs;
        MappedPort reloaded;
        // The key's text after the save, then the setting as the saved file loads it back.
        EXPECT_EQ(file.Save(&reloaded), c.saved != nullptr ? c.saved : "(none)");
        EXPECT_EQ(reloaded.choice, c.savedAs);
    }
}

// "failover" and "proxymode": missing or 0 off, any other number on; saved
// "1" when on, and "0" when off only over a value the section held, so that
// config.ini keeps its bytes for ports that never used them.
TEST(SettingsFile, FlagKeysLoadAndSaveOnlyWhatChanged) {
    struct Flag {
        const char* key;
        // A member pointer lets one table of cases check both int fields of MappedPort.
        int MappedPort::*field;
    };
    const Flag flags[] = {{"failover", &MappedPort::failover}, {"proxymode", &MappedPort::proxyMode}};
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.key);
    struct Case {
        const char* stored;  // nullptr: no key
        int loaded;
        int savedAs;         // the port's setting at the save
        const char* saved;   // the section's value after the save; nullptr: no key
    };
    // "2" and "-1" load as on, while "yes" is not a number and loads as off. A held value is
    // rewritten as "1" or "0" to match the setting, while a missing key stays missing while the
    // setting is off, and an empty value stays empty.
    const Case cases[] = {
        {nullptr, 0, 0, nullptr}, {nullptr, 0, 1, "1"}, {"1", 1, 1, "1"},  {"1", 1, 0, "0"},
        {"0", 0, 0, "0"},         {"2", 1, 1, "1"},      {"-1", 1, 0, "0"}, {"yes", 0, 0, "0"},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "(no key)");
        OnePortRoundTrip file(flag.key, c.stored);
        ASSERT_TRUE(file.Loaded());
        EXPECT_EQ(file.Port().*flag.field, c.loaded);
        file.Port().*flag.field = c.savedAs;
        MappedPort reloaded;
        EXPECT_EQ(file.Save(&reloaded), c.saved != nullptr ? c.saved : "(none)");
        EXPECT_EQ(reloaded.*flag.field, c.savedAs);
    }
    }
}

// A port's own login and its server's user name: the password reaches the
// file only protected for the user, as hex, and comes back whole.
class PortLoginFile : public ::testing::Test {
protected:
    void SetUp() override { InitCatalogue(&catalogue, nullptr); }
    // Saves the fixture's ports over the given text and returns the file that results.
    std::string Save(const std::string& before = "") {
        IniProfile settings(before);
        SaveState(&catalogue, &settings, &storage, &manager, &flags);
        return settings.Text();
    }
    // Loads through a new MemoryStorage, replacing its protection when one is given, so the load
    // can act as another user.
    FakeManager Load(const std::string& text, FakeUserProtection* protection = nullptr) {
        IniProfile settings(text);
        MemoryStorage reading;
        if (protection != nullptr) reading.protection = *protection;
        FakeManager loaded;
        LoadState(&catalogue, &settings, &reading, &loaded, &flags);
        return loaded;
    }
    // The 16384-byte buffer holds even the 12000-character stored value whole.
    static std::string Value(const std::string& text, const char* key) {
        IniProfile settings(text);
        std::vector<char> value(16384);
        settings.ReadText("port0", key, "(none)", value.data(), (unsigned)value.size());
        return value.data();
    }
    ProxyCatalogue catalogue;
    MemoryStorage storage;
    FakeManager manager;
    ManagerFlags flags = {0, 1};
};

TEST_F(PortLoginFile, RoundTripWithThePasswordOnlyProtected) {
    // The ':' and the space would clash with the key=value and user:password forms if the password
    // were stored as plain text.
    const std::string password = "s3cret:pass word";
    MappedPort port = Port("Web", "9800", "Enabled", "gate:1");
    port.server.login.userName = "carol";
    port.proxyMode = 1;
    port.login = ServerLogin{"bob", password};
    manager.ports = {port};
    std::string text = Save();

    EXPECT_EQ(Value(text, "serverusername"), "carol");
    EXPECT_EQ(Value(text, "proxymode"), "1");
    EXPECT_EQ(Value(text, "username"), "bob");
    std::string stored = Value(text, "password");
    // The stored value is lowercase hex only, and the file contains neither the plain password,
    // nor the Base64 of "username:password", nor the password's plain hex, so it is more than an
    // encoding.
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos) << stored;
    EXPECT_EQ(text.find(password), std::string::npos);
    EXPECT_EQ(text.find(Base64Encode("bob:" + password)), std::string::npos);
    EXPECT_EQ(text.find(HexText((const unsigned char*)password.data(), password.size())), std::string::npos);

    FakeManager loaded = Load(text);
    ASSERT_EQ(loaded.ports.size(), 1u);
    // UnreadPortPasswords counts the ports whose stored password could not be read; here every
    // password came back.
    MappedPortList counted = {loaded.ports, nullptr};
    EXPECT_EQ(UnreadPortPasswords(&counted), 0);
    const MappedPort& back = loaded.ports[0];
    EXPECT_EQ(back.server.address, "gate:1");
    EXPECT_EQ(back.server.login.userName, "carol");
    EXPECT_EQ(back.server.login.password, "") << "the server's password is the catalogue's";
    EXPECT_EQ(back.proxyMode, 1);
    EXPECT_EQ(back.login.userName, "bob");
    EXPECT_EQ(back.login.password, password);

    // Saved again unchanged: the same stored text, and no protection call.
    manager.ports = loaded.ports;
    // protectCalls counts protection calls, so an unchanged password must be saved as its earlier
    // stored text, with no new protection call.
    int calls = storage.protection.protectCalls;
    EXPECT_EQ(Value(Save(text), "password"), stored);
    EXPECT_EQ(storage.protection.protectCalls, calls);
}

// Another user's or computer's password, or stored text that is damaged:
// the port loads with its user name and an empty password, and the save
// writes the stored text back as it was, until the password is changed.
TEST_F(PortLoginFile, APasswordThatCannotBeReadLoadsEmptyAndIsKeptUntilChanged) {
    MappedPort port = Port("Web", "9800", "Disabled", "None");
    port.login = ServerLogin{"bob", "pw"};
    manager.ports = {port};
    std::string good = Value(Save(), "password");
    // Flips one hex digit in the middle, keeping the length and the hex form, so only the
    // protection check can reject it.
    std::string altered = good;
    altered[altered.size() / 2] = altered[altered.size() / 2] == '0' ? '1' : '0';
    // other stands for another user's protection; garbage also returns bytes for others instead of
    // failing.
    FakeUserProtection other(2);
    FakeUserProtection garbage(2);
    garbage.garbageForOthers = true;
    struct Case {
        const char* what;
        std::string stored;
        FakeUserProtection* protection;  // null: this user's
    };
    const Case cases[] = {
        {"another user's", good, &other},
        {"another user's, garbage back as under wine", good, &garbage},
        {"altered", altered, nullptr},
        {"cut", good.substr(0, good.size() - 2), nullptr},
        {"odd length", good.substr(1), nullptr},
        {"not hex", "zz" + good.substr(2), nullptr},
        {"absurdly long", std::string(12000, 'a'), nullptr},
        {"too short to be protected", "00", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case holds the same port with a user name and the stored text under test as its
        // password.
        std::string text =
            "[main]\r\nports_count=1\r\n[port0]\r\nname=Web\r\nport=9800\r\nstatus=0\r\nserver=None\r\n"
            "proxymode=1\r\nusername=bob\r\npassword=" + c.stored + "\r\n";
        FakeManager loaded = Load(text, c.protection);
        ASSERT_EQ(loaded.ports.size(), 1u);
        EXPECT_EQ(loaded.ports[0].login.userName, "bob");
        EXPECT_EQ(loaded.ports[0].login.password, "");
        MappedPortList counted = {loaded.ports, nullptr};
        EXPECT_EQ(UnreadPortPasswords(&counted), 1) << "counted with the catalogue's in the status bar";
        manager.ports = loaded.ports;
        std::string saved = Save(text);
        // The save writes the unread text back unchanged; only the 12000-character case is cut, to
        // its first 8191 characters.
        EXPECT_EQ(Value(saved, "password"), c.stored.substr(0, 8191)) << "kept as stored";

        // A new password replaces it.
        MappedPortList list;
        InitPortList(&list, nullptr);
        AppendPortRow(&list, loaded.ports[0]);
        SharedPortTable table = {};
        PortTableView view = {&table, sizeof table, nullptr, 0};
        EditMappedPort(&list, 0, PortEdit{"Web", "9800", 0, {}, 1, ServerLogin{"bob", "new"}}, view, nullptr);
        manager.ports = list.rows;
        std::string renewed = Save(text);
        EXPECT_NE(Value(renewed, "password"), c.stored);
        EXPECT_EQ(Load(renewed).ports[0].login.password, "new");
    }
}

TEST_F(PortLoginFile, ALoginThatIsNoneOrCannotBeOneLoadsNone) {
    struct Case {
        const char* what;
        const char* keys;
    };
    // A user name with ':', a password without a user name and a server user name with ':' all
    // load with no login, no sealed password and an empty server user name.
    const Case cases[] = {
        {"no keys", ""},
        {"a user name with ':'", "username=a:b\r\n"},
        {"a password without a user name", "password=00\r\n"},
        {"a server user name with ':'", "serverusername=a:b\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text =
            std::string("[main]\r\nports_count=1\r\n[port0]\r\nname=Web\r\nport=9800\r\nstatus=0\r\n"
                        "server=a:1\r\n") + c.keys;
        FakeManager loaded = Load(text);
        ASSERT_EQ(loaded.ports.size(), 1u);
        EXPECT_FALSE(HasLogin(loaded.ports[0].login));
        EXPECT_TRUE(loaded.ports[0].sealedPassword.empty());
        EXPECT_EQ(loaded.ports[0].server.login.userName, "");
    }
}

// A damaged ports_count reads at most MappedPortLimit sections.
TEST_F(SettingsTest, PortCountIsCapped) {
    struct Case {
        const char* stored;
        size_t rows;
    } cases[] = {{"3", 3}, {"256", 256}, {"257", 256}, {"100000", 256}, {"2147483647", 256}, {"-5", 0}};
    for (const Case& c : cases) {
        // The fake window keeps every port appended, so it is emptied before each load.
        manager.ports.clear();
        settings.values["main/ports_count"] = c.stored;
        Load();
        EXPECT_EQ(manager.ports.size(), c.rows) << c.stored;
    }
}
