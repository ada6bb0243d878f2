// The three editing dialogs, opened modeless and driven through their
// messages; validation messages are recorded instead of shown.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/resources/resource_ids.h"
#include "manager/window/dialogs_win32.h"
#include "tests/window/dialog_visit_win32.h"

static std::string BoxText(HWND dialog, int id) {
    char text[256] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

static std::string Caption(HWND dialog) {
    char text[64] = "";
    GetWindowTextA(dialog, text, sizeof text);
    return text;
}

class EditDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        shownMessages.clear();
    }
    void TearDown() override {
        if (dialog != nullptr) DestroyWindow(dialog);
    }
    // Validation messages are recorded: no message box waits for a click.
    void Open(EditDialog* edit) {
        edit->messageBox = RecordMessage;
        dialog = CreateEditDialog(nullptr, edit);
        ASSERT_NE(dialog, nullptr);
    }
    void Type(int id, const std::string& text) { SetDlgItemTextA(dialog, id, text.c_str()); }
    // Keys typed into a box, as the user types them, over its whole text
    // ("\b" is the backspace key).
    void TypeOver(int id, const std::string& keys) {
        HWND box = GetDlgItem(dialog, id);
        SetFocus(box);
        SendMessageA(box, EM_SETSEL, 0, -1);
        for (char key : keys) SendMessageA(box, WM_CHAR, (WPARAM)(unsigned char)key, 1);
    }
    RECT Rect(int id) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        MapWindowPoints(nullptr, dialog, (POINT*)&r, 2);
        return r;
    }
    void Press(int id) { SendDlgItemMessageA(dialog, id, BM_CLICK, 0, 0); }
    // OK was refused: the dialog stays open, one warning says why, and the
    // focus is on the control to mend.
    void ExpectRefused(const EditDialog& edit, const std::string& message, HWND focus) {
        EXPECT_FALSE(edit.ended) << message;
        ASSERT_EQ(shownMessages.size(), 1u) << message;
        EXPECT_EQ(shownMessages[0].text, message);
        EXPECT_EQ(shownMessages[0].caption, "Tessaron");
        EXPECT_EQ(shownMessages[0].type, (UINT)(MB_OK | MB_ICONWARNING));
        EXPECT_EQ(GetFocus(), focus) << message;
    }

    HWND dialog = nullptr;
};

TEST_F(EditDialogTest, NewServerOffersThePlaceholderAndHttp) {
    ServerDialogData data = NewServerDialogData();
    EditDialog edit = {ServerDialogKind, &data, nullptr, nullptr, nullptr, 0, 0, nullptr, 0};
    Open(&edit);
    EXPECT_EQ(Caption(dialog), "Add Server");
    EXPECT_EQ(BoxText(dialog, IDC_SERVER_ADDRESS), "proxy.example.com");
    EXPECT_EQ(BoxText(dialog, IDC_SERVER_PORT), "8080");
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SERVER_HTTP), (UINT)BST_CHECKED);
}

TEST_F(EditDialogTest, EditServerShowsTheRowSplitAtItsColon) {
    ServerDialogData data = ServerDialogForRow(ServerOf("10.0.0.1:3128", Socks, StatusAlive));
    EditDialog edit = {ServerDialogKind, &data, nullptr, nullptr, nullptr, 0, 0, nullptr, 0};
    Open(&edit);
    EXPECT_EQ(Caption(dialog), "Edit Server");
    EXPECT_EQ(BoxText(dialog, IDC_SERVER_ADDRESS), "10.0.0.1");
    EXPECT_EQ(BoxText(dialog, IDC_SERVER_PORT), "3128");
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SERVER_SOCKS), (UINT)BST_CHECKED);
}

TEST_F(EditDialogTest, ServerDialogChecksAndBuildsTheAddress) {
    struct Case {
        DialogMode mode;
        const char* host;
        const char* port;
        int socks;
        const char* message;  // null: closes with OK
        int focus;
        const char* address;
    };
    const Case cases[] = {
        {AddMode, "", "8080", 0, "Please enter valid Server hostname", IDC_SERVER_ADDRESS, nullptr},
        {AddMode, "h", "", 0, "Please enter valid Port Number", IDC_SERVER_PORT, nullptr},
        {AddMode, "h", "0", 0, "Please enter valid Port Number", IDC_SERVER_PORT, nullptr},
        {EditMode, "h", "abc", 0, "Please enter valid Port number", IDC_SERVER_PORT, nullptr},
        {AddMode, "h", " 080", 0, nullptr, 0, "h:80"},
        {EditMode, "h", " 080", 1, nullptr, 0, "h: 080"},
        {AddMode, "1.2.3.4:3128", "8080", 1, nullptr, 0, "1.2.3.4:3128:8080"},
        // What the catalogue file cannot hold, in both modes.
        {AddMode, "a;b", "8080", 0, "Please enter valid Server hostname", IDC_SERVER_ADDRESS, nullptr},
        {EditMode, "a;b", "8080", 0, "Please enter valid Server hostname", IDC_SERVER_ADDRESS, nullptr},
        {EditMode, "h\r\nx:1;0;0;;;3", "8080", 0, "Please enter valid Server hostname", IDC_SERVER_ADDRESS, nullptr},
        {EditMode, "h", "80;0;0;;;3", 0, "Please enter valid Server hostname", IDC_SERVER_ADDRESS, nullptr},
        {AddMode, "h", "80;1", 0, nullptr, 0, "h:80"},
    };
    for (const Case& c : cases) {
        SetUp();
        ServerDialogData data =
            c.mode == AddMode ? NewServerDialogData() : ServerDialogForRow(ServerOf("x:1", Http, StatusUntested));
        EditDialog edit = {ServerDialogKind, &data, nullptr, nullptr, nullptr, 0, 0, nullptr, 0};
        Open(&edit);
        Type(IDC_SERVER_ADDRESS, c.host);
        Type(IDC_SERVER_PORT, c.port);
        ASSERT_EQ(BoxText(dialog, IDC_SERVER_ADDRESS), c.host) << "the box holds what was typed";
        if (c.socks) Press(IDC_SERVER_SOCKS);
        Press(IDOK);
        if (c.message != nullptr) {
            ExpectRefused(edit, c.message, GetDlgItem(dialog, c.focus));
        } else {
            EXPECT_TRUE(edit.ended && edit.result == IDOK) << c.host << " " << c.port;
            EXPECT_TRUE(shownMessages.empty());
            EXPECT_EQ(ServerDialogAddress(data), c.address);
            EXPECT_EQ(data.type, c.socks ? Socks : Http);
        }
        DestroyWindow(dialog);
        dialog = nullptr;
    }
}

TEST_F(EditDialogTest, MappedPortDialogRefusesANumberAnotherRowHas) {
    std::vector<MappedPort> rows(2);
    rows[0].name = "Default";
    rows[0].number = "9800";
    rows[1].name = "Other";
    rows[1].number = "8080";
    struct Case {
        DialogMode mode;
        int editedRow;
        const char* name;
        const char* number;
        const char* message;
        UINT icon;
    };
    const Case cases[] = {
        {AddMode, -1, "New", "9800", "Port already added", MB_ICONINFORMATION},
        {AddMode, -1, "New", "09800", "Port already added", MB_ICONINFORMATION},
        {EditMode, 0, "Renamed", "9800", nullptr, 0},
        {EditMode, 1, "Other", "09800", "Port already added", MB_ICONINFORMATION},
        {AddMode, -1, "", "1234", "Please enter Port Name", MB_ICONWARNING},
        {AddMode, -1, "New", "0", "Please enter valid Port Number", MB_ICONWARNING},
        {AddMode, -1, "New", "1234", nullptr, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        MappedPortDialogData data = {c.mode, c.editedRow, "", "", 0};
        if (c.mode == EditMode) {
            data.name = PortCellText(rows[c.editedRow], PortNameColumn);
            data.number = PortCellText(rows[c.editedRow], PortNumberColumn);
        }
        EditDialog edit = {MappedPortDialogKind, nullptr, nullptr, &data, &rows, 0, 0, nullptr, 0};
        Open(&edit);
        if (c.mode == EditMode) {
            EXPECT_EQ(Caption(dialog), "Edit Mapped Port");
            EXPECT_EQ(BoxText(dialog, IDC_PORT_NUMBER), PortCellText(rows[c.editedRow], PortNumberColumn));
        }
        Type(IDC_PORT_NAME, c.name);
        Type(IDC_PORT_NUMBER, c.number);
        Press(IDOK);
        if (c.message != nullptr) {
            EXPECT_FALSE(edit.ended) << c.number;
            ASSERT_EQ(shownMessages.size(), 1u) << c.number;
            EXPECT_EQ(shownMessages[0].text, c.message);
            EXPECT_EQ(shownMessages[0].type, (UINT)MB_OK | c.icon);
        } else {
            EXPECT_TRUE(edit.ended && edit.result == IDOK) << c.name << " " << c.number;
            EXPECT_EQ(data.name, c.name);
            EXPECT_EQ(data.number, c.number);
        }
        DestroyWindow(dialog);
        dialog = nullptr;
    }
}

// The number names the relay's event: typed with blanks around it, it is
// handed back without them.
TEST_F(EditDialogTest, MappedPortDialogHandsTheNumberBackWithoutBlanks) {
    MappedPortDialogData data = {AddMode, -1, "", "", 0};
    EditDialog edit = {MappedPortDialogKind, nullptr, nullptr, &data, nullptr, 0, 0, nullptr, 0};
    Open(&edit);
    Type(IDC_PORT_NAME, "Padded");
    Type(IDC_PORT_NUMBER, " 9853 ");
    Press(IDOK);
    ASSERT_TRUE(edit.ended && edit.result == IDOK);
    EXPECT_EQ(data.number, "9853");
    EXPECT_EQ(data.name, "Padded");
}

// The check box shows the port's setting, and OK hands back what it shows;
// a click turns it over.
TEST_F(EditDialogTest, MappedPortDialogCarriesTheFailOverSetting) {
    struct Case {
        DialogMode mode;
        int given;
        int clicks;
        int handedBack;
    };
    const Case cases[] = {{AddMode, 0, 0, 0}, {AddMode, 0, 1, 1}, {EditMode, 1, 0, 1}, {EditMode, 1, 1, 0},
                          {EditMode, 0, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " given " + std::to_string(c.given) + " clicked " +
                     std::to_string(c.clicks));
        MappedPortDialogData data = {c.mode, 0, "Web", "9800", c.given};
        EditDialog edit = {MappedPortDialogKind, nullptr, nullptr, &data, nullptr, 0, 0, nullptr, 0};
        Open(&edit);
        char text[128] = "";
        GetDlgItemTextA(dialog, IDC_PORT_FAILOVER, text, sizeof text);
        EXPECT_STREQ(text, "Switch to another alive server when this one fails");
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_PORT_FAILOVER), (UINT)(c.given ? BST_CHECKED : BST_UNCHECKED));
        for (int i = 0; i < c.clicks; ++i) Press(IDC_PORT_FAILOVER);
        Type(IDC_PORT_NAME, "Web");
        Type(IDC_PORT_NUMBER, "9800");
        Press(IDOK);
        ASSERT_TRUE(edit.ended && edit.result == IDOK);
        EXPECT_EQ(data.failover, c.handedBack);
        DestroyWindow(dialog);
        dialog = nullptr;
    }
}

// The dialog grew to hold the check box: it lies below the two boxes, above
// the buttons, and within the dialog.
TEST_F(EditDialogTest, MappedPortDialogHoldsTheCheckBoxBetweenTheBoxesAndTheButtons) {
    MappedPortDialogData data = {AddMode, -1, "", "", 0, 1};  // proxy mode: the login boxes take the focus
    EditDialog edit = {MappedPortDialogKind, nullptr, nullptr, &data, nullptr, 0, 0, nullptr, 0};
    Open(&edit);
    auto rect = [&](int id) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        MapWindowPoints(nullptr, dialog, (POINT*)&r, 2);
        return r;
    };
    RECT client;
    GetClientRect(dialog, &client);
    RECT box = rect(IDC_PORT_FAILOVER);
    EXPECT_GE(box.top, rect(IDC_PORT_NAME).bottom);
    EXPECT_GE(box.top, rect(IDC_PORT_NUMBER).bottom);
    EXPECT_LE(box.bottom, rect(IDOK).top);
    EXPECT_LE(rect(IDOK).bottom, client.bottom);
    EXPECT_LE(box.right, client.right);
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, IDC_PORT_FAILOVER), GWL_STYLE) & WS_TABSTOP);
    // The server choice right of its label, on its line, below the boxes.
    HWND choiceLabel = FindWindowExA(dialog, nullptr, "Static", "Server choice:");
    ASSERT_NE(choiceLabel, nullptr);
    RECT label, choice = rect(IDC_PORT_CHOICE);
    GetWindowRect(choiceLabel, &label);
    MapWindowPoints(nullptr, dialog, (POINT*)&label, 2);
    EXPECT_GE(label.top, rect(IDC_PORT_NAME).bottom);
    EXPECT_GE(choice.top, rect(IDC_PORT_NUMBER).bottom);
    EXPECT_LE(label.right, choice.left);
    EXPECT_LT(label.top, choice.bottom);
    EXPECT_GT(label.bottom, choice.top);
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, IDC_PORT_NUMBER), FALSE), GetDlgItem(dialog, IDC_PORT_CHOICE));
    // The choice, fail-over, proxy mode and its login below, in that order,
    // each within the dialog.
    const int below[] = {IDC_PORT_CHOICE,    IDC_PORT_FAILOVER, IDC_PORT_PROXY_MODE,
                         IDC_PORT_USER_NAME, IDC_PORT_PASSWORD, IDOK};
    for (size_t i = 1; i < sizeof below / sizeof below[0]; ++i) {
        EXPECT_GE(rect(below[i]).top, rect(below[i - 1]).bottom) << below[i];
        EXPECT_LE(rect(below[i]).right, client.right) << below[i];
        EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, below[i - 1]), FALSE), GetDlgItem(dialog, below[i]))
            << below[i];
    }
}

// "Answer HTTP and SOCKS requests on this port" and the port's own login:
// the login boxes take input only while the check box is on; Edit shows
// the login, and an untouched Password box keeps the password exactly.
TEST_F(EditDialogTest, MappedPortDialogCarriesProxyModeAndThePortsLogin) {
    const std::string stored("p\x81:\x8d@\x90\xff w", 9);
    const std::string tooLong(256, 'p');
    struct Case {
        const char* what;
        int given;                // proxy mode as the port has it
        int clicks;               // on the check box
        const char* userName;     // null: left as shown
        const char* typed;        // null: the Password box untouched
        const char* message;      // null: OK closes
        int focus;
        int proxyMode;            // handed back
        std::string password;
    };
    const Case cases[] = {
        {"nothing changed", 1, 0, nullptr, nullptr, nullptr, 0, 1, stored},
        {"turned off, the login kept", 1, 1, nullptr, nullptr, nullptr, 0, 0, stored},
        {"a new password", 1, 0, nullptr, "n3w:pw", nullptr, 0, 1, "n3w:pw"},
        {"turned on from off, a new login", 0, 1, "bob", "pw", nullptr, 0, 1, "pw"},
        {"a user name with ':'", 1, 0, "b:b", nullptr, "Please enter valid User name (at most 255 characters, no ':')",
         IDC_PORT_USER_NAME, 1, stored},
        {"a password without a user name", 1, 0, "", nullptr, "Please enter a User name for the Password",
         IDC_PORT_USER_NAME, 1, stored},
        {"a password too long", 1, 0, nullptr, tooLong.c_str(), "Please enter valid Password (at most 255 characters)",
         IDC_PORT_PASSWORD, 1, stored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        MappedPort port;
        port.name = "Web";
        port.number = "9800";
        port.proxyMode = c.given;
        port.login = ServerLogin{"alice", stored};
        MappedPortDialogData data = MappedPortDialogForRow(port, 0);
        EditDialog edit = {MappedPortDialogKind, nullptr, nullptr, &data, nullptr, 0, 0, nullptr, 0};
        Open(&edit);
        char text[128] = "";
        GetDlgItemTextA(dialog, IDC_PORT_PROXY_MODE, text, sizeof text);
        EXPECT_STREQ(text, "Answer HTTP and SOCKS requests on this port");
        EXPECT_EQ(BoxText(dialog, IDC_PORT_USER_NAME), "alice");
        EXPECT_EQ(BoxText(dialog, IDC_PORT_PASSWORD).size(), stored.size());
        EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, IDC_PORT_PASSWORD), GWL_STYLE) & ES_PASSWORD);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, IDC_PORT_USER_NAME)), c.given != 0);
        for (int i = 0; i < c.clicks; ++i) Press(IDC_PORT_PROXY_MODE);
        int on = (c.given + c.clicks) % 2;
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, IDC_PORT_USER_NAME)), on != 0);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, IDC_PORT_PASSWORD)), on != 0);
        if (c.userName != nullptr) Type(IDC_PORT_USER_NAME, c.userName);
        if (c.typed != nullptr) TypeOver(IDC_PORT_PASSWORD, c.typed);
        Press(IDOK);
        if (c.message != nullptr) {
            ExpectRefused(edit, c.message, GetDlgItem(dialog, c.focus));
        } else {
            ASSERT_TRUE(edit.ended && edit.result == IDOK);
            EXPECT_EQ(data.proxyMode, c.proxyMode);
            EXPECT_EQ(data.userName, c.userName != nullptr ? c.userName : "alice");
            EXPECT_EQ(data.password, c.password);
        }
        DestroyWindow(dialog);
        dialog = nullptr;
    }
}

// "Server choice": a list of its four lines, no typing, the port's choice
// selected (Add: Stay). OK hands back the line chosen; "Same server per
// site" without "Answer HTTP and SOCKS requests on this port" is refused,
// the list focused, until proxy mode is on.
TEST_F(EditDialogTest, MappedPortDialogCarriesTheServerChoiceAndRefusesPerSiteWithoutProxyMode) {
    const char* const PerSiteMessage =
        "Please turn on \"Answer HTTP and SOCKS requests on this port\" for \"Same server per site\": only a port "
        "that answers the requests itself knows their sites";
    struct Case {
        const char* what;
        DialogMode mode;
        int given;      // the port's choice
        int proxyMode;  // as the port has it
        int chosen;     // the line chosen; -1: none
        int clicks;     // on the proxy mode check box
        const char* message;
        int handedBack;
    };
    const Case cases[] = {
        {"add keeps Stay", AddMode, ChoiceStay, 0, -1, 0, nullptr, ChoiceStay},
        {"add, Rotate chosen", AddMode, ChoiceStay, 0, ChoiceRotate, 0, nullptr, ChoiceRotate},
        {"edit shows Fastest and keeps it", EditMode, ChoiceFastest, 0, -1, 0, nullptr, ChoiceFastest},
        {"edit, Stay chosen", EditMode, ChoiceRotate, 1, ChoiceStay, 0, nullptr, ChoiceStay},
        {"per site in proxy mode", EditMode, ChoiceStay, 1, ChoiceSite, 0, nullptr, ChoiceSite},
        {"per site, proxy mode turned on", AddMode, ChoiceStay, 0, ChoiceSite, 1, nullptr, ChoiceSite},
        {"per site without proxy mode", AddMode, ChoiceStay, 0, ChoiceSite, 0, PerSiteMessage, ChoiceSite},
        {"a stored per site, proxy mode turned off", EditMode, ChoiceSite, 1, -1, 1, PerSiteMessage, ChoiceSite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        MappedPortDialogData data = NewMappedPortDialogData();
        if (c.mode == EditMode) {
            MappedPort port;
            port.name = "Web";
            port.number = "9800";
            port.choice = c.given;
            port.proxyMode = c.proxyMode;
            data = MappedPortDialogForRow(port, 0);
        }
        data.proxyMode = c.proxyMode;
        EditDialog edit = {MappedPortDialogKind, nullptr, nullptr, &data, nullptr, 0, 0, nullptr, 0};
        Open(&edit);
        HWND list = GetDlgItem(dialog, IDC_PORT_CHOICE);
        EXPECT_EQ(GetWindowLongA(list, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
        std::vector<std::string> lines;
        for (int i = 0; i < (int)SendMessageA(list, CB_GETCOUNT, 0, 0); ++i) {
            char line[64] = "";
            SendMessageA(list, CB_GETLBTEXT, (WPARAM)i, (LPARAM)line);
            lines.push_back(line);
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"Stay", "Fastest", "Rotate", "Same server per site"}));
        EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), c.given);
        if (c.chosen >= 0) SendMessageA(list, CB_SETCURSEL, (WPARAM)c.chosen, 0);
        for (int i = 0; i < c.clicks; ++i) Press(IDC_PORT_PROXY_MODE);
        Type(IDC_PORT_NAME, "Web");
        Type(IDC_PORT_NUMBER, "9800");
        Press(IDOK);
        if (c.message != nullptr) {
            ExpectRefused(edit, c.message, list);
            Press(IDC_PORT_PROXY_MODE);
            Press(IDOK);
        }
        ASSERT_TRUE(edit.ended && edit.result == IDOK);
        EXPECT_EQ(data.choice, c.handedBack);
        DestroyWindow(dialog);
        dialog = nullptr;
    }
}

TEST_F(EditDialogTest, CategoryDialogWantsANameAndCancelChangesNothing) {
    CategoryDialogData data = {EditMode, "Work"};
    EditDialog edit = {CategoryDialogKind, nullptr, &data, nullptr, nullptr, 0, 0, nullptr, 0};
    Open(&edit);
    EXPECT_EQ(Caption(dialog), "Edit Category");
    EXPECT_EQ(BoxText(dialog, IDC_CATEGORY_NAME), "Work");
    Type(IDC_CATEGORY_NAME, "");
    Press(IDOK);
    EXPECT_FALSE(edit.ended);
    ASSERT_EQ(shownMessages.size(), 1u);
    EXPECT_EQ(shownMessages[0].text, "Please enter valid Category name");
    Type(IDC_CATEGORY_NAME, "Home");
    Press(IDCANCEL);
    EXPECT_TRUE(edit.ended);
    EXPECT_EQ(edit.result, 0);
}

// ---- the server's login ----

static RECT RectOf(HWND dialog, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, (POINT*)&r, 2);
    return r;
}

// The two boxes lie below the address, the port and the type, each right of
// its label and above the buttons; the password box shows dots; the Tab key
// goes from the type to the user name, the password and OK.
TEST_F(EditDialogTest, ServerDialogHoldsTheLoginBoxesBelowTheOthers) {
    ServerDialogData data = NewServerDialogData();
    EditDialog edit = {ServerDialogKind, &data, nullptr, nullptr, nullptr, 0, 0, nullptr, 0};
    Open(&edit);
    HWND typeGroup = FindWindowExA(dialog, nullptr, "Button", "Type");
    HWND userLabel = FindWindowExA(dialog, nullptr, "Static", "User name:");
    HWND passwordLabel = FindWindowExA(dialog, nullptr, "Static", "Password:");
    ASSERT_NE(typeGroup, nullptr);
    ASSERT_NE(userLabel, nullptr);
    ASSERT_NE(passwordLabel, nullptr);
    RECT client, user = Rect(IDC_SERVER_USER_NAME), password = Rect(IDC_SERVER_PASSWORD), ok = Rect(IDOK);
    GetClientRect(dialog, &client);
    EXPECT_GE(user.top, RectOf(dialog, typeGroup).bottom);
    EXPECT_GE(user.top, Rect(IDC_SERVER_ADDRESS).bottom);
    EXPECT_GE(password.top, user.bottom);
    EXPECT_GE(ok.top, password.bottom);
    EXPECT_LE(ok.bottom, client.bottom);
    EXPECT_LE(user.right, client.right);
    EXPECT_LE(password.right, client.right);
    const HWND labels[] = {userLabel, passwordLabel};
    const RECT boxes[] = {user, password};
    for (int i = 0; i < 2; ++i) {
        RECT label = RectOf(dialog, labels[i]);
        EXPECT_LE(label.right, boxes[i].left);
        EXPECT_LT(label.top, boxes[i].bottom);
        EXPECT_GT(label.bottom, boxes[i].top);
    }

    EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, IDC_SERVER_PASSWORD), GWL_STYLE) & ES_PASSWORD);
    EXPECT_NE(SendDlgItemMessageA(dialog, IDC_SERVER_PASSWORD, EM_GETPASSWORDCHAR, 0, 0), 0);
    EXPECT_FALSE(GetWindowLongA(GetDlgItem(dialog, IDC_SERVER_USER_NAME), GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(BoxText(dialog, IDC_SERVER_USER_NAME), "");
    EXPECT_EQ(BoxText(dialog, IDC_SERVER_PASSWORD), "");

    HWND http = GetDlgItem(dialog, IDC_SERVER_HTTP);
    EXPECT_EQ(GetNextDlgTabItem(dialog, http, FALSE), GetDlgItem(dialog, IDC_SERVER_USER_NAME));
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, IDC_SERVER_USER_NAME), FALSE),
              GetDlgItem(dialog, IDC_SERVER_PASSWORD));
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, IDC_SERVER_PASSWORD), FALSE), GetDlgItem(dialog, IDOK));
}

TEST_F(EditDialogTest, ServerDialogTakesATypedLoginOrRefusesItAndStaysOpen) {
    const char* const UserNameMessage = "Please enter valid User name (at most 255 characters, no ':')";
    const char* const PasswordMessage = "Please enter valid Password (at most 255 characters)";
    struct Case {
        const char* what;
        std::string userName;
        std::string password;  // typed key by key
        const char* message;   // null: closes with OK
        int focus;
    };
    const Case cases[] = {
        {"a login", "de-session-1", "s3cr:t@x w", nullptr, 0},
        {"no login", "", "", nullptr, 0},
        {"a user name alone", "alice", "", nullptr, 0},
        {"the longest", std::string(255, 'u'), std::string(255, 'p'), nullptr, 0},
        {"a password alone", "", "secret", "Please enter a User name for the Password", IDC_SERVER_USER_NAME},
        {"a ':' in the user name", "al:ice", "x", UserNameMessage, IDC_SERVER_USER_NAME},
        {"a user name too long", std::string(256, 'u'), "x", UserNameMessage, IDC_SERVER_USER_NAME},
        {"a password too long", "alice", std::string(256, 'p'), PasswordMessage, IDC_SERVER_PASSWORD},
        {"a password far too long", "alice", std::string(3000, 'p'), PasswordMessage, IDC_SERVER_PASSWORD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ServerDialogData data = NewServerDialogData();
        EditDialog edit = {ServerDialogKind, &data, nullptr, nullptr, nullptr, 0, 0, nullptr, 0};
        Open(&edit);
        Type(IDC_SERVER_ADDRESS, "gate.example");
        Type(IDC_SERVER_PORT, "1080");
        Press(IDC_SERVER_SOCKS);
        Type(IDC_SERVER_USER_NAME, c.userName);
        TypeOver(IDC_SERVER_PASSWORD, c.password);
        Press(IDOK);
        if (c.message != nullptr) {
            ExpectRefused(edit, c.message, GetDlgItem(dialog, c.focus));
            EXPECT_EQ(BoxText(dialog, IDC_SERVER_USER_NAME), c.userName.substr(0, 255)) << "the texts stay";
        } else {
            EXPECT_TRUE(edit.ended && edit.result == IDOK);
            EXPECT_TRUE(shownMessages.empty());
            ProxyServer server = ServerDialogServer(data);
            EXPECT_EQ(server.address, "gate.example:1080");
            EXPECT_EQ(server.type, Socks);
            EXPECT_EQ(server.login.userName, c.userName);
            EXPECT_EQ(server.login.password, c.password);
        }
        DestroyWindow(dialog);
        dialog = nullptr;
    }
}

// Edit shows the login, the password as dots. OK keeps the password as it
// was unless its box was changed: typed over, or emptied.
TEST_F(EditDialogTest, EditServerShowsTheLoginAndKeepsThePasswordUnlessItsBoxChanged) {
    // Bytes that a box in some code pages does not show as they are.
    const std::string stored("p\x81:\x8d@\x90\xff w", 9);
    struct Case {
        const char* what;
        const char* newUserName;  // null: left as shown
        const char* typed;        // null: the box untouched; else typed over its text
        std::string password;     // handed back
    };
    const Case cases[] = {
        {"nothing changed", nullptr, nullptr, stored},
        {"only the user name changed", "bob", nullptr, stored},
        {"a new password typed", nullptr, "n3w:pw", "n3w:pw"},
        {"the box emptied", nullptr, "x\b", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ProxyServer server = ServerOf("gate.example:1080", Socks, StatusAlive);
        server.login = ServerLogin{"alice", stored};
        ServerDialogData data = ServerDialogForRow(server);
        EditDialog edit = {ServerDialogKind, &data, nullptr, nullptr, nullptr, 0, 0, nullptr, 0};
        Open(&edit);
        EXPECT_EQ(BoxText(dialog, IDC_SERVER_USER_NAME), "alice");
        EXPECT_EQ(BoxText(dialog, IDC_SERVER_PASSWORD).size(), stored.size());
        EXPECT_EQ(edit.passwordChanged, 0) << "filling the box is no change";
        if (c.newUserName != nullptr) Type(IDC_SERVER_USER_NAME, c.newUserName);
        if (c.typed != nullptr) TypeOver(IDC_SERVER_PASSWORD, c.typed);
        EXPECT_EQ(edit.passwordChanged, c.typed != nullptr);
        Press(IDOK);
        ASSERT_TRUE(edit.ended && edit.result == IDOK);
        EXPECT_EQ(data.userName, c.newUserName != nullptr ? c.newUserName : "alice");
        EXPECT_EQ(data.password, c.password);
        DestroyWindow(dialog);
        dialog = nullptr;
    }
}
