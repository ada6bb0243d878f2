/*
 * Checks and converts what the server, mapped-port, category and preferences dialogs hold, without
 * touching any window. Each Check function returns a problem that names a message, an icon and the
 * control it concerns. A DialogProblem with a null message, or a NumberProblem with an empty one,
 * means the input passes. The converters build ProxyServer, ServerLogin and address text from
 * checked data. A server's address is split into host and port for editing and joined back by
 * ServerDialogAddress.
 */
#include "dialog_logic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../shared/address_text.h"
#include "../../shared/number_text.h"
#include "../../shared/row_text.h"
#include "../catalogue/catalogue_texts.h"
#include "../catalogue/proxy_catalogue.h"
#include "../catalogue/server_login.h"
#include "../ports/server_choice_text.h"
#include "../testing/testing_settings.h"
#include "window_texts.h"

// Only this many characters of an added server's typed port are read before it is rewritten in
// decimal.
static const size_t AddModePortCharacters = 15;

static DialogProblem NoProblem() { return DialogProblem{nullptr, IconWarning, 0}; }

static DialogProblem Warning(const char* message, int control) { return DialogProblem{message, IconWarning, control}; }

ServerDialogData ServerDialogForRow(const ProxyServer& server) {
    ServerDialogData data;
    data.mode = EditMode;
    std::string split = server.address;
    // SplitHostPort works on the copy's buffer, so the server's own address is left unchanged.
    // data.host is read with c_str(), so it ends wherever the split ended the text.
    const char* port = SplitHostPort(&split[0]);
    data.port = port;
    data.host = split.c_str();
    data.type = server.type;
    data.userName = server.login.userName;
    data.password = server.login.password;
    return data;
}

// The address is stored as typed, except for an added server's port, which
// is rewritten in decimal: what the catalogue file cannot hold is refused
// here, with the host's message, rather than lost at the next start.
DialogProblem CheckServerDialog(const ServerDialogData& data, int hostControl, int portControl) {
    if (data.host.empty() || !FitsCatalogueFile(data.host.c_str())) return Warning(ServerHostMissing, hostControl);
    // An empty port and a port that reads as 0 are both refused, with the message for the dialog's
    // mode.
    if (data.port.empty() || ReadNumber(data.port.c_str()) == 0)
        return Warning(data.mode == AddMode ? ServerPortMissingAdd : ServerPortMissingEdit, portControl);
    // An edited port is kept exactly as typed, so it must fit the catalogue file as well. An added
    // port is rewritten as digits and needs no such check.
    if (data.mode == EditMode && !FitsCatalogueFile(data.port.c_str())) return Warning(ServerHostMissing, hostControl);
    return NoProblem();
}

static DialogProblem CheckLogin(const std::string& userName, const std::string& password, int userNameControl,
                                int passwordControl) {
    // A password without a user name is refused. An empty user name with an empty password passes
    // the name checks, though the password is still checked below.
    if (userName.empty()) {
        if (!password.empty()) return Warning(ServerUserNameMissing, userNameControl);
    } else if (!IsValidUserName(userName)) {
        return Warning(ServerUserNameInvalid, userNameControl);
    }
    if (!IsValidPassword(password)) return Warning(ServerPasswordInvalid, passwordControl);
    return NoProblem();
}

DialogProblem CheckServerLogin(const ServerDialogData& data, int userNameControl, int passwordControl) {
    return CheckLogin(data.userName, data.password, userNameControl, passwordControl);
}

ServerLogin ServerDialogLogin(const ServerDialogData& data) { return ServerLogin{data.userName, data.password}; }

ProxyServer ServerDialogServer(const ServerDialogData& data) {
    ProxyServer server = ServerOf(ServerDialogAddress(data), data.type, StatusUntested);
    server.login = ServerDialogLogin(data);
    return server;
}

std::string ServerDialogAddress(const ServerDialogData& data) {
    if (data.mode == EditMode) return data.host + ":" + data.port;
    char port[16];
    // The decimal text of any int fits the 16-character buffer.
    std::snprintf(port, sizeof port, "%d", ReadNumber(data.port.substr(0, AddModePortCharacters).c_str()));
    return data.host + ":" + port;
}

// The white space that reading a number skips.
static const char* const Blanks = " \t\r\n\v\f";

std::string MappedPortNumberText(const std::string& typed) {
    // Trims the characters in Blanks at both ends, so "  8080\t" becomes "8080"; text that is all
    // blanks becomes "".
    size_t first = typed.find_first_not_of(Blanks);
    if (first == std::string::npos) return "";
    size_t last = typed.find_last_not_of(Blanks);
    return typed.substr(first, last - first + 1);
}

DialogProblem CheckMappedPortDialog(const MappedPortDialogData& data, const std::vector<MappedPort>& rows,
                                    int nameControl, int numberControl) {
    if (data.name.empty()) return Warning(PortNameMissing, nameControl);
    int value = ReadNumber(data.number.c_str());
    if (data.number.empty() || value == 0) return Warning(PortNumberMissing, numberControl);
    for (int row = 0; row < (int)rows.size(); ++row) {
        // The first row with the same value decides. If row 0 and the edited row 2 both hold 80,
        // row 0 is found first and the number is refused as already added.
        if (ReadNumber(rows[row].number.c_str()) != value) continue;
        // The first row with the number decides: the edited row itself is no clash.
        if (data.mode == EditMode && row == data.editedRow) return NoProblem();
        // Shown with the information icon and no control.
        return DialogProblem{PortAlreadyAdded, IconInformation, 0};
    }
    return NoProblem();
}

MappedPortDialogData NewMappedPortDialogData() {
    // editedRow -1 matches no row, so an added port never counts as clashing with itself.
    return MappedPortDialogData{AddMode, -1, "", "", 0, 0, "", "", ChoiceStay};
}

MappedPortDialogData MappedPortDialogForRow(const MappedPort& port, int row) {
    MappedPortDialogData data = NewMappedPortDialogData();
    data.mode = EditMode;
    data.editedRow = row;
    data.name = port.name;
    data.number = port.number;
    data.failover = port.failover;
    data.proxyMode = port.proxyMode;
    data.userName = port.login.userName;
    data.password = port.login.password;
    // The list's lines are in the order of the values; an unknown one is Stay.
    data.choice = ChoiceOfListIndex(port.choice);
    return data;
}

DialogProblem CheckMappedPortChoice(const MappedPortDialogData& data, int choiceControl) {
    // The site choice is refused unless proxy mode is on.
    if (data.choice == ChoiceSite && !data.proxyMode) return Warning(SiteChoiceWantsProxyMode, choiceControl);
    return NoProblem();
}

DialogProblem CheckMappedPortLogin(const MappedPortDialogData& data, int userNameControl, int passwordControl) {
    return CheckLogin(data.userName, data.password, userNameControl, passwordControl);
}

ServerLogin MappedPortDialogLogin(const MappedPortDialogData& data) { return ServerLogin{data.userName, data.password}; }

DialogProblem CheckCategoryName(const std::string& name, int nameControl) {
    return name.empty() ? Warning(CategoryNameMissing, nameControl) : NoProblem();
}

// The most digits read: beyond them a number is out of every range.
static const size_t MostNumberDigits = 9;

// A whole decimal number without sign, blanks around it allowed; -1 for
// anything else, 1,000,000,000 for a number too long to read.
static int WholeNumber(const std::string& typed) {
    std::string text = MappedPortNumberText(typed);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    // Leading zeros are skipped before the digits are counted, so "000080" counts as two digits
    // and "000" is 0.
    size_t first = text.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    // Nine digits always fit an int, so atoi cannot overflow. "1234567890" has ten and gives
    // 1,000,000,000.
    if (text.size() - first > MostNumberDigits) return 1000000000;
    return std::atoi(text.c_str() + first);
}

static NumberProblem RangeProblem(const char* format, int least, int most, int control) {
    char message[RowTextSize];
    // snprintf cuts a message longer than RowTextSize rather than overrunning the buffer.
    std::snprintf(message, sizeof message, format, least, most);
    return NumberProblem{message, control};
}

NumberProblem CheckPreferencesNumbers(const PreferencesNumbers& typed, int probesControl, int timeoutControl,
                                      int* probes, int* timeoutSeconds) {
    int count = WholeNumber(typed.probes);
    // The -1 that WholeNumber gives for text that is not a number goes through the same range
    // check.
    if (count < LeastProbeCount || count > MostProbeCount)
        return RangeProblem(ProbeCountRangeFormat, LeastProbeCount, MostProbeCount, probesControl);
    int seconds = WholeNumber(typed.timeout);
    if (seconds < LeastProbeTimeoutSeconds || seconds > MostProbeTimeoutSeconds)
        return RangeProblem(ProbeTimeoutRangeFormat, LeastProbeTimeoutSeconds, MostProbeTimeoutSeconds,
                            timeoutControl);
    *probes = count;
    *timeoutSeconds = seconds;
    // The outputs are written only after both numbers have passed.
    return NumberProblem{"", 0};
}
