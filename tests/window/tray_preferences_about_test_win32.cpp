// The tray icon, Preferences, the About box and Contents through the real
// main window in the test's own thread: the tray's callback messages, the
// icon's record as the shell gets it, the dialogs driven from a helper
// thread, and what reaches the shell.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/catalogue/data_save_win32.h"
#include "manager/catalogue/windows_profile_win32.h"
#include "manager/resources/resource_ids.h"
#include "manager/testing/testing_settings.h"
#include "manager/window/about_box_win32.h"
#include "manager/window/about_links.h"
#include "manager/window/main_window_win32.h"
#include "manager/window/tray_icon_win32.h"
#include "tests/window/dialog_visit_win32.h"
#include "tests/window/test_window_win32.h"

// One call to the shell's icon function as the window made it: the message and a copy of the
// record taken by value at that moment, so later changes to the window's own record leave what was
// recorded unchanged.
struct IconCall {
    DWORD message;
    NOTIFYICONDATAA record;
};
// Shared by every test in the file. Open clears it only after swapping in the recorder, so each
// test sees just the calls its own steps cause.
static std::vector<IconCall> iconCalls;
// Put in place of the shell call through main->seams.notifyIcon; it answers TRUE every time, so
// the window carries on as if the shell took the icon.
static BOOL WINAPI RecordIconCall(DWORD message, NOTIFYICONDATAA* data) {
    iconCalls.push_back(IconCall{message, *data});
    return TRUE;
}

// The targets handed to the shell-open seam, in order. Tests compare it with exact lists, so one
// extra open fails them.
static std::vector<std::string> opened;
static void RecordOpened(const char* target) { opened.push_back(target); }

class SmallFeaturesTest : public ::testing::Test {
protected:
    // Creates the real main window with the given command line ("Tessaron.exe h" where a test
    // needs it hidden), then points its seams at the recorders and empties them. Whatever the
    // window does during creation still goes through the seams it had before this swap.
    void Open(const char* commandLine) {
        window = CreateTestMainWindow(&table, commandLine);
        ASSERT_NE(window, nullptr);
        main = MainWindowOf(window);
        main->seams.notifyIcon = RecordIconCall;
        main->seams.shellOpen = RecordOpened;
        iconCalls.clear();
        opened.clear();
    }
    // Skips a window the test already destroyed and set to null, as the first tray test does to
    // see the delete call.
    void TearDown() override {
        if (window != nullptr) DestroyMainWindow(window);
    }

    // Delivers a tray event the way the shell does, with the mouse message in lParam and icon id 0
    // in wParam. SendMessage runs the handler before returning, so the caller can check visibility
    // at once.
    void Tray(UINT mouseMessage) { SendMessageA(window, TrayCallbackMessage, 0, (LPARAM)mouseMessage); }

    // Zeroed table handed to the window; the Preferences test reads its localOnly to see that the
    // window copies the flag there.
    SharedPortTable table = {};
    HWND window = nullptr;
    MainWindow* main = nullptr;
};

// ---- tray icon ----

TEST_F(SmallFeaturesTest, TheIconRecordIsTheShellsFirstVersionAndComesBackWithANewNotificationArea) {
    Open("");
    // The window's kept record, read without any shell call; its size is the first version's, so
    // only the first-version fields are checked.
    const NOTIFYICONDATAA& record = main->views.trayRecord;
    EXPECT_EQ(record.cbSize, (DWORD)NOTIFYICONDATAA_V1_SIZE);
    EXPECT_EQ(record.hWnd, window);
    EXPECT_EQ(record.uID, 0u);
    EXPECT_EQ(record.uFlags, 7u);  // message, icon and tip
    EXPECT_EQ(record.uCallbackMessage, 11024u);
    EXPECT_NE(record.hIcon, nullptr);
    EXPECT_STREQ(record.szTip, "Tessaron");

    // The registered "TaskbarCreated" message is what the system broadcasts when the notification
    // area is rebuilt. The window must add its icon again, so exactly one NIM_ADD with the same
    // window and callback message is expected.
    SendMessageA(window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    ASSERT_EQ(iconCalls.size(), 1u) << "the icon was not added again";
    EXPECT_EQ(iconCalls[0].message, (DWORD)NIM_ADD);
    EXPECT_EQ(iconCalls[0].record.hWnd, window);
    EXPECT_EQ(iconCalls[0].record.uCallbackMessage, 11024u);

    // Destroying the window must take the icon away: the second recorded call is NIM_DELETE.
    // window is nulled so TearDown does not destroy it twice.
    DestroyMainWindow(window);
    window = nullptr;
    ASSERT_EQ(iconCalls.size(), 2u);
    EXPECT_EQ(iconCalls[1].message, (DWORD)NIM_DELETE);
}

TEST_F(SmallFeaturesTest, ALeftPressShowsAHiddenManagerAndOtherMouseMessagesDoNothing) {
    // The "h" argument starts the manager hidden, which is checked before any tray message
    // arrives.
    Open("Tessaron.exe h");
    ASSERT_FALSE(IsWindowVisible(window));
    // Moves, button releases and double clicks must all leave it hidden. Only WM_LBUTTONDOWN shows
    // it, and showing also clears views.startHidden to 0.
    for (UINT ignored : {WM_MOUSEMOVE, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP, WM_RBUTTONDBLCLK}) {
        Tray(ignored);
        EXPECT_FALSE(IsWindowVisible(window)) << "mouse message " << ignored;
    }
    Tray(WM_LBUTTONDOWN);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(main->views.startHidden, 0);
}

struct MenuSearch {
    DWORD thread;
    HWND found;
};

// EnumWindows callback that keeps enumerating (TRUE) until it meets a visible window of the popup
// menu class that belongs to the searched thread, then stores it and stops (FALSE). Longer class
// names are cut to the 16-byte buffer and so fail the comparison.
static BOOL CALLBACK FindPopupMenu(HWND window, LPARAM argument) {
    MenuSearch* search = (MenuSearch*)argument;
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) != "#32768" || !IsWindowVisible(window)) return TRUE;
    if (GetWindowThreadProcessId(window, nullptr) != search->thread) return TRUE;
    search->found = window;
    return FALSE;
}

struct MenuVisit {
    HWND owner;
    HMENU shown = nullptr;
    bool ownerVisible = true;
};

// Finds the open popup menu, notes it and closes it with Escape.
static DWORD WINAPI VisitTrayMenu(void* argument) {
    // Runs on a helper thread started before the right press, so it can look for the menu while
    // the test thread is still inside Tray.
    MenuVisit* visit = (MenuVisit*)argument;
    // Only menus of the owner window's thread count, so a menu opened by another program is never
    // taken.
    MenuSearch search = {GetWindowThreadProcessId(visit->owner, nullptr), nullptr};
    // If no menu appears within StepWaitMs the helper gives up with shown still null, which fails
    // the test's comparison with the tray menu.
    if (!WaitUntil(
            [&] {
                EnumWindows(FindPopupMenu, (LPARAM)&search);
                return search.found != nullptr;
            },
            StepWaitMs))
        return 0;
    // MN_GETHMENU asks the menu window for its HMENU, so the test can tell the tray menu from any
    // other.
    visit->shown = (HMENU)SendMessageA(search.found, MN_GETHMENU, 0, 0);
    // Noted while the menu is still open: the manager must stay hidden even during the menu, not
    // only after it.
    visit->ownerVisible = IsWindowVisible(visit->owner) != FALSE;
    // Both messages are posted, not sent, so the helper never waits on the window thread while
    // that thread is busy with the menu.
    PostMessageA(search.found, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(visit->owner, WM_CANCELMODE, 0, 0);
    return 0;
}

TEST_F(SmallFeaturesTest, ARightPressOpensTheTrayMenuWithoutShowingTheManager) {
    Open("Tessaron.exe h");
    MenuVisit visit;
    visit.owner = window;
    // The helper must exist before the press, because the press does not return to the test until
    // the menu is closed.
    HANDLE helper = CreateThread(nullptr, 0, VisitTrayMenu, &visit, 0, nullptr);
    ASSERT_NE(helper, nullptr);
    Tray(WM_RBUTTONDOWN);
    ServeUntil(helper);
    CloseHandle(helper);
    EXPECT_EQ(visit.shown, main->views.trayMenu) << "not the tray menu";
    EXPECT_FALSE(visit.ownerVisible);
    EXPECT_FALSE(IsWindowVisible(window));
    // Positions 0 and 2 are checked by command id; position 1 is not checked.
    EXPECT_EQ(GetMenuItemID(main->views.trayMenu, 0), (UINT)IDM_SHOW_MANAGER);
    EXPECT_EQ(GetMenuItemID(main->views.trayMenu, 2), (UINT)IDM_TRAY_EXIT);
}

// ---- Preferences ----

struct PreferencesCase {
    const char* name;
    int localOnly, autorun;   // the flags before
    int tickLocal, tickRun;   // the boxes after the user's clicks
    const char* probes;       // the number boxes as typed
    const char* timeout;
    // How the visit closes the dialog: OK, Cancel or the window's close box.
    CloseWay close;
    int wantLocal, wantRun;   // the flags after
    int wantProbes, wantTimeout;  // the next run's settings after
};

TEST_F(SmallFeaturesTest, PreferencesShowTheSettingsAndOkAppliesTheBoxesAtOnce) {
    // Only OK applies anything. In the Cancel and close-box rows the flags keep their values from
    // before, and the numbers stay at the 8 and 30 set each round. The second row shows that " 1",
    // with a leading space, is taken as 1.
    const PreferencesCase cases[] = {
        {"OK after unticking both", 1, 1, 0, 0, "512", "10", CloseByOk, 0, 0, 512, 10},
        {"OK after ticking both", 0, 0, 1, 1, " 1", "300", CloseByOk, 1, 1, 1, 300},
        {"Cancel after unticking both", 1, 1, 0, 0, "64", "5", CloseByCancel, 1, 1, 8, 30},
        {"close box after ticking both", 0, 0, 1, 1, "64", "5", CloseByWindowClose, 0, 0, 8, 30},
    };
    Open("");
    for (const PreferencesCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Every round resets the flags, the numbers and table.localOnly, so no case depends on the
        // one before it.
        main->models.flags.localOnly = test.localOnly;
        main->models.flags.autorun = test.autorun;
        main->models.testSettings.probes = 8;
        main->models.testSettings.timeoutSeconds = 30;
        table.localOnly = (uint8_t)test.localOnly;
        // -1 and empty strings mean "not seen"; if the dialog never opens, the comparisons fail on
        // them.
        int shownLocal = -1, shownRun = -1;
        std::string shownProbes, shownTimeout;
        DialogVisit visit;
        visit.title = "Preferences";
        visit.close = test.close;
        // Runs once the helper has found the dialog. It first records what the dialog shows, then
        // sets the boxes as the user's clicks and typing would; the visit then closes it as
        // test.close says.
        visit.note = [&](HWND dialog) {
            shownLocal = IsDlgButtonChecked(dialog, IDC_PREF_LOCAL_ONLY) == BST_CHECKED;
            shownRun = IsDlgButtonChecked(dialog, IDC_PREF_AUTORUN) == BST_CHECKED;
            shownProbes = ItemText(dialog, IDC_PREF_PROBES);
            shownTimeout = ItemText(dialog, IDC_PREF_TIMEOUT);
            CheckDlgButton(dialog, IDC_PREF_LOCAL_ONLY, test.tickLocal ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(dialog, IDC_PREF_AUTORUN, test.tickRun ? BST_CHECKED : BST_UNCHECKED);
            SetDlgItemTextA(dialog, IDC_PREF_PROBES, test.probes);
            SetDlgItemTextA(dialog, IDC_PREF_TIMEOUT, test.timeout);
        };
        RunCommandWithVisit(window, IDM_PREFERENCES, &visit);
        ASSERT_TRUE(visit.found);
        EXPECT_TRUE(visit.closedAsAsked);
        EXPECT_EQ(shownLocal, test.localOnly);
        EXPECT_EQ(shownRun, test.autorun);
        EXPECT_EQ(shownProbes, "8");
        EXPECT_EQ(shownTimeout, "30");
        EXPECT_EQ(main->models.flags.localOnly, test.wantLocal);
        EXPECT_EQ(main->models.flags.autorun, test.wantRun);
        // The shared table must follow localOnly at once on OK, with no save in between.
        EXPECT_EQ(table.localOnly, test.wantLocal);
        EXPECT_EQ(main->models.testSettings.probes, test.wantProbes);
        EXPECT_EQ(main->models.testSettings.timeoutSeconds, test.wantTimeout);
    }
}

// OK with a number out of its range: a warning that names the range, the
// dialog open, nothing applied; then OK with numbers in range applies all.
TEST_F(SmallFeaturesTest, PreferencesRefuseANumberOutOfItsRangeAndStayOpen) {
    // The exact warning texts; each one names its bounds, 1 to 512 servers and 1 to 300 seconds.
    const char* const probesRange = "Please enter a number of servers tested at once from 1 to 512";
    const char* const timeoutRange = "Please enter a test time-out from 1 to 300 seconds";
    struct Case {
        const char* probes;
        const char* timeout;
        const char* message;
    } cases[] = {
        {"0", "30", probesRange}, {"513", "30", probesRange}, {"", "30", probesRange},
        {"8", "0", timeoutRange}, {"8", "301", timeoutRange}, {"8", "", timeoutRange},
    };
    Open("");
    // Message boxes are recorded in shownMessages instead of being shown, so the warning cannot
    // block the dialog.
    main->seams.messageBox = RecordMessage;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string("[") + test.probes + "] [" + test.timeout + "]");
        // localOnly starts at 1 and the dialog unticks it, so flagsWhileOpen tells whether the
        // refused OK applied the box anyway.
        main->models.flags.localOnly = 1;
        main->models.testSettings.probes = 8;
        main->models.testSettings.timeoutSeconds = 30;
        shownMessages.clear();
        bool openAfterOk = false;
        int flagsWhileOpen = -1, probesWhileOpen = -1;
        DialogVisit visit;
        visit.title = "Preferences";
        visit.close = CloseByOk;
        visit.note = [&](HWND dialog) {
            CheckDlgButton(dialog, IDC_PREF_LOCAL_ONLY, BST_UNCHECKED);
            SetDlgItemTextA(dialog, IDC_PREF_PROBES, test.probes);
            SetDlgItemTextA(dialog, IDC_PREF_TIMEOUT, test.timeout);
            // The first OK is sent from inside note with one number out of range; the dialog must
            // still exist after it.
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            openAfterOk = IsWindow(dialog) != FALSE;
            flagsWhileOpen = main->models.flags.localOnly;
            probesWhileOpen = main->models.testSettings.probes;
            // Numbers in range for the visit's own OK. It must apply them together with the
            // unticked box, giving 100, 12 and localOnly 0, with no second warning.
            SetDlgItemTextA(dialog, IDC_PREF_PROBES, "100");
            SetDlgItemTextA(dialog, IDC_PREF_TIMEOUT, "12");
        };
        RunCommandWithVisit(window, IDM_PREFERENCES, &visit);
        ASSERT_TRUE(visit.found);
        EXPECT_TRUE(openAfterOk);
        EXPECT_TRUE(visit.closedAsAsked) << "the second OK";
        ASSERT_EQ(shownMessages.size(), 1u);
        EXPECT_EQ(shownMessages[0].text, test.message);
        EXPECT_EQ(shownMessages[0].caption, "Tessaron");
        EXPECT_EQ(shownMessages[0].type, (UINT)(MB_OK | MB_ICONWARNING));
        EXPECT_EQ(flagsWhileOpen, 1);
        EXPECT_EQ(probesWhileOpen, 8);
        EXPECT_EQ(main->models.flags.localOnly, 0);
        EXPECT_EQ(main->models.testSettings.probes, 100);
        EXPECT_EQ(main->models.testSettings.timeoutSeconds, 12);
    }
}

// What Preferences sets is what Exit's save writes into config.ini and the
// next start reads; "probehost" and keys the manager does not know stay.
TEST_F(SmallFeaturesTest, PreferencesNumbersGoThroughTheSaveIntoConfigIni) {
    Open("");
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    // The process id in the folder name keeps concurrent runs from sharing files.
    std::string folder = std::string(temporary) + "tessaron-preferences-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string settings = folder + "\\config.ini", catalogue = folder + "\\proxylist.dat";
    // Besides probes, the file holds "probehost" and a key the manager does not know. After the
    // save, probes must read 512 while both other keys still read as written.
    const std::string before = "[testing]\r\nprobehost=probe.example.org\r\nprobes=8\r\nmine=yes\r\n";
    HANDLE file = CreateFileA(settings.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, before.data(), (DWORD)before.size(), &written, nullptr);
    CloseHandle(file);
    // The paths now point into the temporary folder, so the save writes nothing where the program
    // keeps its data. snprintf with "%s" cuts a long path to the fixed buffers.
    snprintf(main->models.paths.folder, sizeof main->models.paths.folder, "%s", folder.c_str());
    snprintf(main->models.paths.settings, sizeof main->models.paths.settings, "%s", settings.c_str());
    snprintf(main->models.paths.catalogue, sizeof main->models.paths.catalogue, "%s", catalogue.c_str());

    DialogVisit visit;
    visit.title = "Preferences";
    visit.close = CloseByOk;
    visit.note = [&](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_PREF_PROBES, "512");
        SetDlgItemTextA(dialog, IDC_PREF_TIMEOUT, "10");
    };
    RunCommandWithVisit(window, IDM_PREFERENCES, &visit);
    ASSERT_TRUE(visit.closedAsAsked);
    // The save is called directly with the window's models, the same data Exit's save takes. It
    // writes the catalogue too, which is why proxylist.dat is deleted at the end.
    SaveOutcome outcome = SaveDataFiles(&main->models.paths, &main->models.catalogue, &main->state, &main->models.flags);
    EXPECT_EQ(outcome.problem, SaveDone);

    // A fresh profile over the written file reads it as the next start would.
    WindowsProfile saved(settings.c_str());
    TestingSettings read = ReadTestingSettings(&saved);
    EXPECT_EQ(read.probes, 512);
    EXPECT_EQ(read.timeoutSeconds, 10);
    EXPECT_EQ(read.probeHost, "probe.example.org");
    char mine[16] = "";
    saved.ReadText("testing", "mine", "", mine, sizeof mine);
    EXPECT_STREQ(mine, "yes");
    // The files go first, because RemoveDirectoryA removes only an empty folder.
    DeleteFileA(settings.c_str());
    DeleteFileA(catalogue.c_str());
    RemoveDirectoryA(folder.c_str());
}

// ---- About box and Contents ----

struct AboutSeen {
    std::vector<std::string> linkTexts;
    std::vector<int> hovered;  // over link 1, 2, 3, then off the links
    std::vector<BOOL> cursorSet;  // the hand set over each link
    // Zero until measured; TextColourFor fills them.
    COLORREF linkColour = 0;
    COLORREF labelColour = 0;
    // Whether WM_CTLCOLORSTATIC gave back a brush for a link.
    bool linkBrush = false;
};

// Midpoint of the control's window rectangle in screen coordinates; integer division drops any
// half pixel.
static POINT CentreOf(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// The cursor moved to the point, then the box told of it as the system does.
// The pointer moves under X a moment after the call.
static void MoveCursor(POINT at) {
    // Retries SetCursorPos until GetCursorPos reports the same point or StepWaitMs runs out.
    WaitUntil(
        [&] {
            SetCursorPos(at.x, at.y);
            POINT now = {};
            GetCursorPos(&now);
            return now.x == at.x && now.y == at.y;
        },
        StepWaitMs);
}

// A screen point as a mouse message of the dialog carries it.
static LPARAM ClientPoint(HWND dialog, POINT at) {
    // MAKELPARAM keeps the low 16 bits of each coordinate, the form a mouse message carries.
    ScreenToClient(dialog, &at);
    return MAKELPARAM(at.x, at.y);
}

// Moves the real cursor, then sends the pair a system would send: WM_MOUSEMOVE with the client
// point and WM_SETCURSOR for the client area. cursorSet receives WM_SETCURSOR's result, and the
// return value is the box's hovered field, read through the AboutBox pointer kept in DWLP_USER.
static int HoverAt(HWND dialog, POINT at, BOOL* cursorSet) {
    MoveCursor(at);
    SendMessageA(dialog, WM_MOUSEMOVE, 0, ClientPoint(dialog, at));
    *cursorSet = (BOOL)SendMessageA(dialog, WM_SETCURSOR, (WPARAM)dialog, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return ((AboutBox*)GetWindowLongPtrA(dialog, DWLP_USER))->hovered;
}

// A memory DC takes the place of the control's DC. The dialog's WM_CTLCOLORSTATIC handler sets its
// text colour, which is read back; a nonzero result means the handler returned a brush.
static COLORREF TextColourFor(HWND dialog, HWND control, bool* brush) {
    HDC context = CreateCompatibleDC(nullptr);
    *brush = SendMessageA(dialog, WM_CTLCOLORSTATIC, (WPARAM)context, (LPARAM)control) != 0;
    COLORREF colour = GetTextColor(context);
    DeleteDC(context);
    return colour;
}

TEST_F(SmallFeaturesTest, TheAboutBoxShowsBlueLinksWithTheHandAndAClickOpensTheOneUnderTheCursor) {
    Open("");
    ShowWindow(window, SW_SHOWNORMAL);
    // The order matches the hovered values 1, 2 and 3 the test expects.
    const int links[] = {IDC_ABOUT_WEBSITE, IDC_ABOUT_SUPPORT, IDC_ABOUT_SALES};
    AboutSeen seen;
    DialogVisit visit;
    visit.title = "About Tessaron";
    visit.note = [&](HWND dialog) {
        for (int id : links) seen.linkTexts.push_back(ItemText(dialog, id));
        for (int id : links) {
            BOOL set = FALSE;
            seen.hovered.push_back(HoverAt(dialog, CentreOf(GetDlgItem(dialog, id)), &set));
            seen.cursorSet.push_back(set);
        }
        // A click on the support link, then one off the links; each click
        // carries its own point, as the system's do, and the pointer is left
        // elsewhere: the click opens the link where the button went down.
        POINT support = CentreOf(GetDlgItem(dialog, IDC_ABOUT_SUPPORT));
        // The cursor is left over the sales link while the press carries the support link's point,
        // so only the support link may open.
        MoveCursor(CentreOf(GetDlgItem(dialog, IDC_ABOUT_SALES)));
        SendMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(dialog, support));
        RECT box;
        GetWindowRect(dialog, &box);
        // Eight pixels inside the box's bottom-left corner, a point on no link: hovered must be
        // NoLink and a click there must open nothing. Its cursor result goes to a local and is not
        // kept.
        POINT off = {box.left + 8, box.bottom - 8};
        BOOL set = TRUE;
        seen.hovered.push_back(HoverAt(dialog, off, &set));
        SendMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(dialog, off));
        seen.linkColour = TextColourFor(dialog, GetDlgItem(dialog, IDC_ABOUT_WEBSITE), &seen.linkBrush);
        // The label "Sales: " stands just before the first link.
        bool labelBrush = false;
        seen.labelColour =
            TextColourFor(dialog, GetWindow(GetDlgItem(dialog, IDC_ABOUT_WEBSITE), GW_HWNDPREV), &labelBrush);
    };
    RunCommandWithVisit(window, IDM_ABOUT, &visit);
    ASSERT_TRUE(visit.found);
    EXPECT_TRUE(visit.closedAsAsked);
    EXPECT_EQ(seen.linkTexts, (std::vector<std::string>{ShownLinkText(AboutLinks[0].text), AboutLinks[1].text,
                                                         AboutLinks[2].text}));
    EXPECT_EQ(seen.hovered, (std::vector<int>{1, 2, 3, NoLink}));
    EXPECT_EQ(seen.cursorSet, (std::vector<BOOL>{TRUE, TRUE, TRUE}));
    // One open only: "mailto:" with the support link's text. The click off the links adds nothing.
    EXPECT_EQ(opened, std::vector<std::string>{std::string("mailto:") + AboutLinks[1].text});
    EXPECT_EQ(seen.linkColour, RGB(0, 0, 255));
    EXPECT_TRUE(seen.linkBrush);
    EXPECT_NE(seen.labelColour, RGB(0, 0, 255)) << "a label took the links' colour";
}

TEST_F(SmallFeaturesTest, ContentsOpensHelpChmNextToTheProgram) {
    Open("");
    // Notification code 0, as a menu command carries it. The send has run the handler before the
    // next line.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_CONTENTS, 0), 0);
    char program[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string expected(program);
    // The folder of the running executable, up to and including its last backslash, followed by
    // help.chm.
    expected = expected.substr(0, expected.rfind('\\') + 1) + "help.chm";
    EXPECT_EQ(opened, std::vector<std::string>{expected});
}
