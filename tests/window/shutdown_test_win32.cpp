// The manager's one shutdown (EndManager: StopWorkers, then the tray icon),
// as Exit, the end of the Windows session and a window that goes away run
// it, with its workers busy: the port monitor, an update offer held back
// until the manager is shown, a list download held up by a silent service.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "manager/window/main_window_win32.h"
#include "manager/window/manager_workers_win32.h"
#include "tests/support/web_service.h"
#include "tests/window/dialog_visit_win32.h"
#include "tests/window/test_window_win32.h"

static std::vector<DWORD> iconCalls;
static BOOL WINAPI RecordIconCall(DWORD message, NOTIFYICONDATAA*) {
    iconCalls.push_back(message);
    return TRUE;
}

static std::string Offer() {
    return "TESSARONVERSION\r\n4\r\nhttp://downloads.example.test/tessaron-4.exe\r\nCaption\r\nTitle\r\nText\r\nEND\r\n";
}

// How long the shutdown may take beyond its limit under a loaded machine.
static const DWORD Slack = 2000;

class ShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Hidden: an offer waits until the manager is shown.
        window = CreateTestMainWindow(&table, "Tessaron.exe h");
        ASSERT_NE(window, nullptr);
        main = MainWindowOf(window);
        main->seams.notifyIcon = RecordIconCall;
        main->models.service.host = web.Host();
        iconCalls.clear();
    }
    void TearDown() override {
        if (window != nullptr) DestroyMainWindow(window);
    }
    // The threads' own handles, so that their ends can be seen after the
    // records let them go.
    static HANDLE Duplicate(HANDLE thread) {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
        return copy;
    }

    WebService web;
    SharedPortTable table = {};
    HWND window = nullptr;
    MainWindow* main = nullptr;
};

TEST_F(ShutdownTest, EndManagerStopsTheMonitorAndAHeldOfferWithinItsLimit) {
    AddMappedPort(&main->models.ports, "Monitored", "39818");
    StartPortMonitor(&main->workers.monitor, &main->workers.calls, &main->models.ports, SystemPortProbes(),
                     &main->workers.failoverFollower);
    web.SetReply("/app/version.php?ver=3", WholeReply(Offer()));
    StartManagerUpdateCheck(main);
    ASSERT_TRUE(web.WaitForRequests(1, StepWaitMs));
    // The offer is read and waits to be shown.
    WaitHandlingMessages([] { return false; }, 500);
    HANDLE monitor = Duplicate(main->workers.monitor.thread);
    HANDLE update = Duplicate(main->workers.updateCheck.thread);
    ASSERT_EQ(WaitForSingleObject(update, 0), (DWORD)WAIT_TIMEOUT) << "the offer is not held";

    DWORD start = GetTickCount();
    EXPECT_EQ(EndManager(main), 1);
    EXPECT_LT(GetTickCount() - start, WorkersStopMilliseconds + Slack);
    EXPECT_EQ(WaitForSingleObject(monitor, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(update, 0), WAIT_OBJECT_0);
    EXPECT_EQ(main->workers.offerDialog, nullptr) << "the offer opened on the way out";
    EXPECT_EQ(iconCalls, std::vector<DWORD>{NIM_DELETE});
    // No worker's call runs any more.
    EXPECT_EQ(main->workers.calls.RunCall([](void*) {}, nullptr), 0);
    // A second end does no more.
    EXPECT_EQ(EndManager(main), 1);
    CloseHandle(monitor);
    CloseHandle(update);
}

// A transfer held up in the network outlives the limit: the shutdown ends
// on time and says so, and the download adds nothing when it comes back.
TEST_F(ShutdownTest, ADownloadHeldInTheNetworkEndsTheShutdownOnTimeAndAddsNothing) {
    std::unique_ptr<WebService> silent(new WebService());
    silent->SetReply("/app/proxylist.php", SilentReply());
    main->models.service.host = silent->Host();
    main->workers.download = StartListDownload(ProxyListUrl(main->models.service).c_str(), 0, &main->workers.calls, &main->workers.downloadWindow);
    ASSERT_NE(main->workers.download, nullptr);
    // Its first step is a call on this thread.
    ASSERT_TRUE(WaitHandlingMessages([&] { return silent->Requests() >= 1; }, StepWaitMs));

    DWORD start = GetTickCount();
    int ended = EndManager(main);
    EXPECT_LT(GetTickCount() - start, WorkersStopMilliseconds + Slack);
    silent.reset();  // lets the transfer go
    EXPECT_TRUE(WaitHandlingMessages([] { return WaitForListDownloads(0) != 0; }, StepWaitMs));
    if (!ended) std::printf("[ the transfer outlived the shutdown's limit ]\n");
    EXPECT_EQ(main->models.catalogue.lists[NewSlot].Count(), 0);
    ReleaseListDownload(main->workers.download);
    main->workers.download = nullptr;
}
