// What the editing dialogs and Preferences decide, apart from their
// windows: the checks of what was typed, and the result they hand back.
#pragma once

#include <string>
#include <vector>

#include "../catalogue/proxy_server.h"
#include "../ports/mapped_port.h"

enum DialogMode { AddMode, EditMode };

// A failed check: the message, its icon and the box to focus (0: keep the focus).
enum MessageIcon { IconWarning, IconInformation };
struct DialogProblem {
    const char* message;  // null when everything is in order
    MessageIcon icon;
    int focusControl;
};

struct ServerDialogData {
    DialogMode mode;
    std::string host;      // the Address box
    std::string port;      // the Port box
    ServerType type;       // the Http and Socks buttons
    std::string userName;  // the User name box
    std::string password;  // the Password box: what it was given, unless the user changed it
};

// Fills the boxes for editing a server: the address split at its first
// colon, the type and the login. A password that could not be read on this
// computer is empty: the row keeps it while the box stays unchanged.
ServerDialogData ServerDialogForRow(const ProxyServer& server);
DialogProblem CheckServerDialog(const ServerDialogData& data, int hostControl, int portControl);
// The login's limits (server_login.h): a password wants a user name; a user
// name holds no ':' and, like a password, at most 255 characters and no
// line break.
DialogProblem CheckServerLogin(const ServerDialogData& data, int userNameControl, int passwordControl);
// Add mode rewrites the port in decimal (from its first 15 characters);
// edit mode keeps it as typed.
std::string ServerDialogAddress(const ServerDialogData& data);
ServerLogin ServerDialogLogin(const ServerDialogData& data);
// The server Add Server adds: the address, the type and the login, Untested.
ProxyServer ServerDialogServer(const ServerDialogData& data);

struct MappedPortDialogData {
    DialogMode mode;
    int editedRow;  // edit mode: the row being edited
    std::string name;
    std::string number;
    int failover;   // "Switch to another alive server when this one fails"
    int proxyMode;  // "Answer HTTP and SOCKS requests on this port"
    std::string userName;  // the port's own login: the User name box
    std::string password;  // the Password box: what it was given, unless the user changed it
    int choice = ChoiceStay;  // "Server choice": a ServerChoice
};

// A new port: no name or number, everything off, no login, Stay.
MappedPortDialogData NewMappedPortDialogData();
// Fills the boxes for editing the row. A password that could not be read
// on this computer is empty: the row keeps it while the box stays
// unchanged.
MappedPortDialogData MappedPortDialogForRow(const MappedPort& port, int row);

// The number box's text as the port is stored: without the blanks around
// it. The text names the port's event and the relay's argument, so " 8080"
// would name another port than the relay's "8080".
std::string MappedPortNumberText(const std::string& typed);

DialogProblem CheckMappedPortDialog(const MappedPortDialogData& data, const std::vector<MappedPort>& rows,
                                    int nameControl, int numberControl);
// "Same server per site" wants "Answer HTTP and SOCKS requests on this
// port": only a port that answers the requests itself reads their sites.
DialogProblem CheckMappedPortChoice(const MappedPortDialogData& data, int choiceControl);
// The port's login, within a server login's limits (as CheckServerLogin).
DialogProblem CheckMappedPortLogin(const MappedPortDialogData& data, int userNameControl, int passwordControl);
ServerLogin MappedPortDialogLogin(const MappedPortDialogData& data);

DialogProblem CheckCategoryName(const std::string& name, int nameControl);

// Preferences' two number boxes as typed.
struct PreferencesNumbers {
    std::string probes;   // "Servers tested at once"
    std::string timeout;  // "Test time-out (seconds)"
};

// A refused box: the message, which names the box's range, and the box to
// focus. The message is empty when both boxes are in order.
struct NumberProblem {
    std::string message;
    int focusControl;
};

// Each box must hold a whole decimal number (blanks around it allowed) in
// its range: 1 to 512 servers, 1 to 300 seconds. On success the numbers are
// stored in probes and timeoutSeconds.
NumberProblem CheckPreferencesNumbers(const PreferencesNumbers& typed, int probesControl, int timeoutControl,
                                      int* probes, int* timeoutSeconds);
