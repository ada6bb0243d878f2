// The mapped-port list's statistics columns and the ports' fail-over lists
// on the real window, in the test's own thread: the candidates follow the
// catalogue after each command and after each batch of a worker's calls.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manager/catalogue/data_save_win32.h"
#include "manager/resources/resource_ids.h"
#include "manager/window/main_window_win32.h"
#include "manager/window/window_thread_win32.h"
#include "shared/failover_list.h"
#include "shared/port_servers.h"
#include "tests/window/dialog_visit_win32.h"
#include "tests/window/list_cells_win32.h"
#include "tests/window/test_window_win32.h"

class PortFailoverWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StartPortServersTable(servers.data(), PortServersMappingSize), 1);
        window = CreateTestMainWindow(&table, "", SharedTableSize, servers.data(), PortServersMappingSize);
        ASSERT_NE(window, nullptr);
        main = MainWindowOf(window);
    }
    void TearDown() override { DestroyMainWindow(window); }

    HWND PortList() { return GetDlgItem(window, IDC_PORT_LIST); }
    void Command(int id) { SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    // A port with fail-over on, its relay's entry taken as a running relay's
    // is (no relay program is launched).
    void AddRunningPort(const char* number, const char* server) {
        AddMappedPort(&main->models.ports, "Web", number);
        main->models.ports.rows[0].failover = 1;
        SetPortServer(&main->models.ports, 0, ServerOf(server, Http, StatusAlive));
        table.ports[0].inUse = 1;
        table.ports[0].port = std::stoi(number);
        table.ports[0].enabled = 1;
    }
    void Server(int slot, const char* address, ServerStatus status, int delay) {
        int row = AddServerRow(&main->models.catalogue, slot, address, Http, status);
        SetServerDelay(&main->models.catalogue, slot, row, delay);
    }
    std::string PublishedList(int port) {
        FailoverCandidates list;
        if (!ReadFailoverList(memory.data(), SharedTableSize, 0, port, &list)) return "none";
        std::string text;
        for (int i = 0; i < list.count; ++i) text += (i > 0 ? "," : "") + std::string(list.servers[i]);
        return text;
    }

    // "proxy" or "bytes", then each server the relay is told of, "user@address"
    // for one with a login.
    std::string PublishedServers(int port) {
        PortServers setting;
        if (!ReadPortServers(servers.data(), PortServersMappingSize, 0, port, &setting)) return "none";
        std::string text = setting.proxyMode ? "proxy:" : "bytes:";
        for (int i = 0; i < setting.count; ++i) {
            text += i > 0 ? "," : "";
            if (HasSharedLogin(&setting.servers[i].login)) text += std::string(setting.servers[i].login.userName) + "@";
            text += setting.servers[i].address;
        }
        return text;
    }

    std::vector<char> servers = std::vector<char>(PortServersMappingSize, 0);
    std::vector<char> memory = std::vector<char>(SharedTableSize, 0);
    SharedPortTable& table = *(SharedPortTable*)memory.data();
    HWND window = nullptr;
    MainWindow* main = nullptr;
};

TEST_F(PortFailoverWindowTest, ConnectionsAndTrafficFollowCurrentServerAndStayEmptyWithoutARelay) {
    struct Column {
        const char* header;
        int width;
    };
    const Column columns[] = {{"Port Name", 150}, {"Port Number", 100}, {"Status", 100},
                              {"Current Server", 200}, {"Connections", 100}, {"Traffic", 80}};
    HWND header = (HWND)SendMessageA(PortList(), LVM_GETHEADER, 0, 0);
    EXPECT_EQ((int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 6);
    for (int i = 0; i < 6; ++i) {
        char text[64] = "";
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = text;
        column.cchTextMax = sizeof text;
        ASSERT_TRUE(SendMessageA(PortList(), LVM_GETCOLUMNA, (WPARAM)i, (LPARAM)&column));
        EXPECT_STREQ(text, columns[i].header);
        EXPECT_EQ(column.cx, columns[i].width) << columns[i].header;
    }
    AddMappedPort(&main->models.ports, "Web", "9800");
    EXPECT_EQ(CellText(PortList(), 0, PortConnectionsColumn), "");
    EXPECT_EQ(CellText(PortList(), 0, PortTrafficColumn), "");
}

// A worker's batch of verdicts (one call) and a command each republish the
// list once they are done; the list holds the Alive servers of the current
// server's category, fastest first.
TEST_F(PortFailoverWindowTest, TheListFollowsAWorkersCallsAndACommand) {
    Server(MyProxyServersSlot, "cur:1", StatusAlive, 10);
    Server(MyProxyServersSlot, "b:2", StatusAlive, 200);
    Server(MyProxyServersSlot, "c:3", StatusUntested, 100);
    AddRunningPort("9800", "cur:1");
    EXPECT_EQ(PublishedList(9800), "none");
    Command(IDM_ENABLE_PORT);  // no port selected: the refresh after it publishes the list
    EXPECT_EQ(PublishedList(9800), "b:2");

    // A batch of verdicts on another thread, as the probe engine delivers
    // them: c:3 is alive and the fastest, b:2 dead.
    static HWND target;
    static ProxyCatalogue* catalogue;
    target = window;
    catalogue = &main->models.catalogue;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            RunOnWindowThread(target, [](void*) {
                SetServerStatus(catalogue, MyProxyServersSlot, 2, StatusAlive);
                SetServerStatus(catalogue, MyProxyServersSlot, 1, StatusDead);
            }, nullptr);
            return 0;
        },
        nullptr, 0, nullptr);
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 5000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
    CloseHandle(thread);
    EXPECT_EQ(PublishedList(9800), "c:3");

    // Remove the candidate with the command: the list is empty afterwards.
    HWND servers = main->views.serverLists[MyProxyServersSlot];
    ListView_SetItemState(servers, 2, LVIS_SELECTED, LVIS_SELECTED);
    Command(IDM_REMOVE_SERVER);
    EXPECT_EQ(PublishedList(9800), "");

    // Switch to b:2: the list is that of b:2, with the switch.
    ListView_SetItemState(servers, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(servers, 1, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetItemState(PortList(), 0, LVIS_SELECTED, LVIS_SELECTED);
    SetServerStatus(&main->models.catalogue, MyProxyServersSlot, 1, StatusAlive);
    Command(IDM_SWITCH_SERVER);
    EXPECT_STREQ(table.ports[0].server, "b:2");
    EXPECT_EQ(PublishedList(9800), "cur:1");
}

// "Switch to this Server" hands the port the server's record: with a login
// the port answers as a proxy and its candidates are of both types; a
// relay's report that a server refused its login marks that row "Login
// refused" in the list, and it leaves the candidates.
TEST_F(PortFailoverWindowTest, ASwitchCarriesTheServersLoginAndARefusalShowsInTheList) {
    ProxyServer gate = ServerOf("gate:9", Socks, StatusAlive);
    gate.login = ServerLogin{"bob", "pw"};
    AddServerRow(&main->models.catalogue, MyProxyServersSlot, gate);
    Server(MyProxyServersSlot, "http:1", StatusAlive, 20);
    Server(MyProxyServersSlot, "other:2", StatusAlive, 30);
    ProxyServer eve = ServerOf("gate:9", Http, StatusAlive);
    eve.login = ServerLogin{"eve", "x"};
    AddServerRow(&main->models.catalogue, MyProxyServersSlot, eve);
    AddRunningPort("9800", "http:1");
    Command(IDM_ENABLE_PORT);  // nothing selected: the refresh publishes
    EXPECT_EQ(PublishedServers(9800), "bytes:http:1,other:2");

    HWND servers = main->views.serverLists[MyProxyServersSlot];
    ListView_SetItemState(servers, 0, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetItemState(PortList(), 0, LVIS_SELECTED, LVIS_SELECTED);
    Command(IDM_SWITCH_SERVER);
    EXPECT_EQ(CellText(PortList(), 0, PortServerColumn), "gate:9");
    EXPECT_EQ(PublishedServers(9800), "proxy:bob@gate:9,http:1,other:2,eve@gate:9");

    FailoverNews news = {};
    news.refusedCount = 1;
    std::strcpy(news.refused[0].server, "gate:9");
    std::strcpy(news.refused[0].userName, "eve");
    main->workers.failoverFollower.FollowFailover(&main->models.ports, 0, news);
    RefreshStaleCandidates(&main->models);
    EXPECT_EQ(CellText(servers, 3, StatusColumn), "Login refused");
    EXPECT_EQ(PublishedServers(9800), "proxy:bob@gate:9,http:1,other:2");
}

// The Edit Mapped Port dialog of the real window, driven as a user would:
// the line chosen in "Server choice" is saved into config.ini, and a
// running port's relay reads it with the candidates (the list on though
// fail-over is off); a rotating port's column counts its servers while it
// keeps its current server. "Same server per site" needs proxy mode.
TEST_F(PortFailoverWindowTest, AChoiceMadeInTheDialogIsSavedShownAndPublished) {
    Server(MyProxyServersSlot, "cur:1", StatusAlive, 10);
    Server(MyProxyServersSlot, "b:2", StatusAlive, 30);
    Server(MyProxyServersSlot, "c:3", StatusAlive, 20);
    AddRunningPort("9800", "cur:1");
    main->models.ports.rows[0].failover = 0;
    Command(IDM_ENABLE_PORT);  // nothing selected: the refresh publishes
    ASSERT_EQ(PublishedList(9800), "none");
    ListView_SetItemState(PortList(), 0, LVIS_SELECTED, LVIS_SELECTED);
    main->seams.messageBox = RecordMessage;
    shownMessages.clear();

    // Chooses the line and presses OK; then clicks proxy mode and presses OK
    // again when the first was refused. Whether it was.
    auto edit = [&](int line, int proxyModeClicks) {
        size_t shown = shownMessages.size();
        bool refused = false;
        DialogVisit visit;
        visit.title = "Edit Mapped Port";
        visit.close = CloseByOk;
        visit.note = [&](HWND dialog) {
            SendDlgItemMessageA(dialog, IDC_PORT_CHOICE, CB_SETCURSEL, (WPARAM)line, 0);
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            refused = shownMessages.size() > shown;
            if (!refused) return;
            for (int i = 0; i < proxyModeClicks; ++i)
                SendDlgItemMessageA(dialog, IDC_PORT_PROXY_MODE, BM_CLICK, 0, 0);
        };
        RunCommandWithVisit(window, IDM_EDIT_PORT, &visit);
        EXPECT_TRUE(visit.found && visit.closedAsAsked);
        return refused;
    };
    EXPECT_FALSE(edit(ChoiceRotate, 0));
    EXPECT_TRUE(shownMessages.empty());
    EXPECT_EQ(CellText(PortList(), 0, PortServerColumn), "Rotating (3 servers)");
    EXPECT_EQ(main->models.ports.rows[0].server.address, "cur:1");
    EXPECT_EQ(PublishedServers(9800), "bytes:cur:1,c:3,b:2");
    PortServers setting;
    ASSERT_TRUE(ReadPortServers(servers.data(), PortServersMappingSize, 0, 9800, &setting));
    EXPECT_EQ(setting.choice, ChoiceRotate);
    FailoverCandidates list;
    ASSERT_TRUE(ReadFailoverList(memory.data(), SharedTableSize, 0, 9800, &list));
    EXPECT_EQ(list.enabled, 1);
    EXPECT_EQ(PublishedList(9800), "c:3,b:2");

    // What Exit's save writes: the port's section, byte for byte.
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    std::string folder = std::string(temporary) + "tessaron-choice-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string settings = folder + "\\config.ini", catalogue = folder + "\\proxylist.dat";
    snprintf(main->models.paths.folder, sizeof main->models.paths.folder, "%s", folder.c_str());
    snprintf(main->models.paths.settings, sizeof main->models.paths.settings, "%s", settings.c_str());
    snprintf(main->models.paths.catalogue, sizeof main->models.paths.catalogue, "%s", catalogue.c_str());
    auto savedSection = [&]() {
        SaveOutcome outcome =
            SaveDataFiles(&main->models.paths, &main->models.catalogue, &main->state, &main->models.flags);
        EXPECT_EQ(outcome.problem, SaveDone);
        std::string text;
        HANDLE file = CreateFileA(settings.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
        CloseHandle(file);
        size_t start = text.find("[port0]");
        if (start == std::string::npos) return std::string("no section");
        size_t end = text.find("[", start + 1);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    EXPECT_EQ(savedSection(), "[port0]\r\nname=Web\r\nport=9800\r\nstatus=0\r\nserver=cur:1\r\nchoice=rotate\r\n");

    // Same server per site: refused without proxy mode, the dialog open;
    // taken once proxy mode is on.
    EXPECT_TRUE(edit(ChoiceSite, 1));
    ASSERT_EQ(shownMessages.size(), 1u);
    EXPECT_EQ(shownMessages[0].text.find("Please turn on \"Answer HTTP and SOCKS requests on this port\""), 0u);
    EXPECT_EQ(main->models.ports.rows[0].choice, ChoiceSite);
    EXPECT_EQ(main->models.ports.rows[0].proxyMode, 1);
    EXPECT_EQ(CellText(PortList(), 0, PortServerColumn), "cur:1");
    ASSERT_TRUE(ReadPortServers(servers.data(), PortServersMappingSize, 0, 9800, &setting));
    EXPECT_EQ(setting.choice, ChoiceSite);
    EXPECT_EQ(setting.proxyMode, 1);
    EXPECT_EQ(savedSection(),
              "[port0]\r\nname=Web\r\nport=9800\r\nstatus=0\r\nserver=cur:1\r\nchoice=site\r\nproxymode=1\r\n");

    // Stay again, fail-over off: the list is gone, as before choices existed.
    EXPECT_FALSE(edit(ChoiceStay, 0));
    EXPECT_EQ(PublishedList(9800), "none");
    EXPECT_EQ(PublishedServers(9800), "proxy:cur:1");
    DeleteFileA(settings.c_str());
    DeleteFileA(catalogue.c_str());
    RemoveDirectoryA(folder.c_str());
}
