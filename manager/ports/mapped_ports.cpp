#include "mapped_ports.h"

#include <cstdio>
#include <cstring>

#include "../../shared/failover_list.h"
#include "../../shared/number_text.h"
#include "../../shared/row_text.h"
#include "server_choice_text.h"
#include "statistics_texts.h"

static PortListObserver NoObserver;

std::string PortStatusText(const MappedPort& port) {
    switch (port.state) {
    case PortEnabled: return PortEnabledText;
    case PortDisabled: return PortDisabledText;
    default: return port.storedStatus;
    }
}

// The row keeps its current server, which a rotating port's relay starts
// from; only the column's text differs.
static std::string ServerCellText(const MappedPort& port) {
    if (port.choice != ChoiceRotate || port.server.address == NoServerText) return port.server.address;
    return RotatingServerText(1 + (int)port.candidates.size());
}

std::string PortCellText(const MappedPort& port, int column) {
    switch (column) {
    case PortNameColumn: return port.name;
    case PortNumberColumn: return port.number;
    case PortStatusColumn: return PortStatusText(port);
    case PortServerColumn: return ServerCellText(port);
    case PortConnectionsColumn:
        return port.statistics.known ? ConnectionsText(port.statistics.open, port.statistics.accepted) : "";
    case PortTrafficColumn: return port.statistics.known ? TrafficText(port.statistics.bytes) : "";
    default: return "";
    }
}

int ReachesServersAsProxy(const MappedPort& port) { return port.proxyMode || HasLogin(port.server.login); }

int TakesCandidates(const MappedPort& port) { return port.failover || port.choice != ChoiceStay; }

int PortStatusIcon(const MappedPort& port) {
    switch (port.state) {
    case PortEnabled: return 0;
    case PortDisabled: return 1;
    default: return 2;
    }
}

static PortListObserver* Observer(MappedPortList* list) {
    return list->observer != nullptr ? list->observer : &NoObserver;
}

void InitPortList(MappedPortList* list, PortListObserver* observer) {
    list->rows.clear();
    list->observer = observer;
}

static MappedPort CutPort(const MappedPort& port) {
    MappedPort cut = port;
    cut.name = RowText(port.name.c_str());
    cut.number = RowText(port.number.c_str());
    cut.storedStatus = RowText(port.storedStatus.c_str());
    cut.server.address = RowText(port.server.address.c_str());
    return cut;
}

void AppendPortRow(MappedPortList* list, const MappedPort& port) {
    list->rows.push_back(CutPort(port));
    Observer(list)->PortInserted((int)list->rows.size() - 1);
}

void SetPortState(MappedPortList* list, int row, PortState state) {
    list->rows[row].state = state;
    Observer(list)->PortChanged(row);
}

void SetPortServer(MappedPortList* list, int row, const ProxyServer& server) {
    list->rows[row].server = server;
    list->rows[row].server.address = RowText(server.address.c_str());
    Observer(list)->PortChanged(row);
}

void SetPortName(MappedPortList* list, int row, const char* name) {
    list->rows[row].name = RowText(name);
    Observer(list)->PortChanged(row);
}

void SetPortNumber(MappedPortList* list, int row, const char* number) {
    list->rows[row].number = RowText(number);
    Observer(list)->PortChanged(row);
}

void RemovePortRow(MappedPortList* list, int row) {
    list->rows.erase(list->rows.begin() + row);
    Observer(list)->PortRemoved(row);
}

void SetPortStatistics(MappedPortList* list, int row, const PortStatistics& statistics) {
    PortStatistics& shown = list->rows[row].statistics;
    int connections = shown.known != statistics.known || shown.open != statistics.open ||
                      shown.accepted != statistics.accepted;
    int traffic = shown.known != statistics.known || shown.bytes != statistics.bytes;
    shown = statistics;
    if (connections) Observer(list)->PortCellChanged(row, PortConnectionsColumn);
    if (traffic) Observer(list)->PortCellChanged(row, PortTrafficColumn);
}

int PortValue(const MappedPort& port) { return ReadNumber(port.number.c_str()); }

int AddMappedPort(MappedPortList* list, const char* name, const char* portText) {
    int value = ReadNumber(portText);
    for (const MappedPort& row : list->rows) {
        if (PortValue(row) == value) return -1;
    }
    MappedPort port;
    port.name = name;
    port.number = portText;
    port.state = PortDisabled;
    port.server.address = NoServerText;
    list->rows.insert(list->rows.begin(), CutPort(port));
    Observer(list)->PortInserted(0);
    return 0;
}

// Entries left in use by relays that ended by themselves stay taken; they
// are reclaimed here rather than lost; both programs look an entry up by
// FindPortEntry's rule all the same.
static int TakeEntryFor(PortTableView view, int value, RelayHost* host, const MappedPortList* list) {
    SharedPortTable* table = view.shared;
    int entry = FindPortEntry(table, value);
    if (entry != NoPortEntry) return entry;
    entry = FindFreePortEntry(table);
    if (entry != NoPortEntry) return entry;
    for (int i = 0; i < PortEntryCount; ++i) {
        char decimal[16];
        std::snprintf(decimal, sizeof decimal, "%d", table->ports[i].port);
        // A relay launched moments ago has no event yet; its entry is not free.
        int running = host->RelayRuns(decimal) || host->RelayProcessLives(table->ports[i].port);
        for (const MappedPort& row : list->rows) {
            if (PortValue(row) == table->ports[i].port && host->RelayRuns(row.number.c_str())) running = 1;
        }
        if (running) continue;
        table->ports[i].inUse = 0;
        ClearPortServersList(view.servers, view.serversSize, i);  // no password stays behind
    }
    return FindFreePortEntry(table);
}

// The fail-over list a row publishes: while it takes candidates
// (TakesCandidates), those a relay that passes bytes through could use
// (the current server's type, no login): a relay that reads only this list
// behaves as it did before it could log in.
static FailoverCandidates ListOfPort(const MappedPort& port) {
    FailoverCandidates list;
    ClearCandidates(&list);
    if (!TakesCandidates(port)) return list;
    list.enabled = 1;
    for (const ProxyServer& server : port.candidates)
        if (server.type == port.server.type && !HasLogin(server.login)) AddCandidate(&list, server.address.c_str());
    return list;
}

static int SameList(const FailoverCandidates& a, const FailoverCandidates& b) {
    if ((a.enabled != 0) != (b.enabled != 0) || a.count != b.count) return 0;
    for (int i = 0; i < a.count; ++i)
        if (std::strcmp(a.servers[i], b.servers[i]) != 0) return 0;
    return 1;
}

// Writes the row's list for the entry unless the table holds it already; a
// port that takes no candidates has no list. The manager is the list's only
// writer, so what the table holds is what was published last. 1 when written.
static int PublishList(PortTableView table, int entry, const MappedPort& port) {
    FailoverCandidates there;
    int found = ReadFailoverList(table.shared, table.size, entry, PortValue(port), &there);
    if (!TakesCandidates(port)) return found && ClearFailoverList(table.shared, table.size, entry);
    FailoverCandidates wanted = ListOfPort(port);
    if (found && SameList(wanted, there)) return 0;
    return WriteFailoverList(table.shared, table.size, entry, PortValue(port), &wanted);
}

// A newly taken entry: the row's servers, and its fail-over list or none
// (a list left by the entry's earlier port is emptied).
static void StartList(PortTableView table, int entry, const MappedPort& port) {
    PortServers servers = PortServersOf(port);
    WritePortServers(table.servers, table.serversSize, entry, PortValue(port), &servers);
    if (!TakesCandidates(port)) {
        ClearFailoverList(table.shared, table.size, entry);
        return;
    }
    FailoverCandidates wanted = ListOfPort(port);
    WriteFailoverList(table.shared, table.size, entry, PortValue(port), &wanted);
}

static void AddServerOf(PortServers* setting, const ProxyServer& server) {
    int protocol = server.type == Socks ? ServerProtocolSocks : ServerProtocolHttp;
    AddPortServer(setting, server.address.c_str(), protocol, server.login.userName.c_str(),
                  server.login.password.c_str());
}

PortServers PortServersOf(const MappedPort& port) {
    PortServers setting;
    ClearPortServers(&setting);
    setting.proxyMode = ReachesServersAsProxy(port);
    setting.choice = port.choice;
    SetPortLogin(&setting, port.login.userName.c_str(), port.login.password.c_str());
    AddServerOf(&setting, port.server);
    for (const ProxyServer& server : port.candidates) AddServerOf(&setting, server);
    return setting;
}

// The port's servers as the relay speaks to them. Written only when they
// differ from what the mapping holds (both are built the same way, zeros
// after every text); 1 when written.
static int PublishServers(PortTableView table, int entry, const MappedPort& port) {
    PortServers wanted = PortServersOf(port);
    PortServers there;
    if (ReadPortServers(table.servers, table.serversSize, entry, PortValue(port), &there) &&
        std::memcmp(&wanted, &there, sizeof wanted) == 0)
        return 0;
    return WritePortServers(table.servers, table.serversSize, entry, PortValue(port), &wanted);
}

// Everything the relay reads of the port besides its entry: the fail-over
// list and the port's servers. 1 when anything was written.
static int PublishPort(PortTableView table, int entry, const MappedPort& port) {
    int list = PublishList(table, entry, port);
    int servers = PublishServers(table, entry, port);
    return list || servers;
}

static void SignalRelay(const MappedPort& port, RelayHost* host) {
    char name[KernelNameSize];
    PortEventName(port.number.c_str(), name);
    if (host->OpenPortEvent(name)) host->SetAndClosePortEvent();
}

PortOutcome SetPortEnabled(MappedPortList* list, int row, int flag, PortTableView table, RelayHost* host) {
    const MappedPort& port = list->rows[row];
    SharedPortTable* shared = table.shared;
    int value = PortValue(port);
    char name[KernelNameSize];
    PortEventName(port.number.c_str(), name);
    if (!host->OpenPortEvent(name)) {
        if (flag == 0) return PortsDone;
        if (!FitsPortEntry(port.server.address.c_str())) return PortServerTooLong;
        int entry = TakeEntryFor(table, value, host, list);
        if (entry == NoPortEntry) return PortsDone;
        shared->ports[entry].inUse = 1;
        shared->ports[entry].port = value;
        SetEntryServer(&shared->ports[entry], port.server.address.c_str());
        shared->ports[entry].enabled = 1;
        StartList(table, entry, port);
        host->StartRelay(port.number.c_str());
        return PortsDone;
    }
    int entry = FindPortEntry(shared, value);
    if (entry == NoPortEntry) {
        host->ClosePortEvent();
        return PortsDone;
    }
    shared->ports[entry].enabled = flag;
    if (flag == 0) {
        shared->ports[entry].inUse = 0;
        ClearPortServersList(table.servers, table.serversSize, entry);  // no password stays behind
    }
    host->SetAndClosePortEvent();
    return PortsDone;
}

void SwitchPortServer(MappedPortList* list, int row, PortTableView table, RelayHost* host) {
    const MappedPort& port = list->rows[row];
    int entry = FindPortEntry(table.shared, PortValue(port));
    if (entry == NoPortEntry) return;
    SetEntryServer(&table.shared->ports[entry], port.server.address.c_str());
    PublishPort(table, entry, port);
    SignalRelay(port, host);
}

// What a relay is told of a server: its address, type and login.
static int SamePublished(const ProxyServer& a, const ProxyServer& b) {
    return a.address == b.address && a.type == b.type && a.login.userName == b.login.userName &&
           a.login.password == b.login.password;
}

static int SameServers(const std::vector<ProxyServer>& a, const std::vector<ProxyServer>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SamePublished(a[i], b[i])) return 0;
    return 1;
}

void SetPortServers(MappedPortList* list, int row, const ProxyServer& current,
                    const std::vector<ProxyServer>& candidates, PortTableView table, RelayHost* host) {
    MappedPort& port = list->rows[row];
    // The address stays as the port shows it.
    ProxyServer server = current;
    server.address = port.server.address;
    if (SamePublished(port.server, server) && SameServers(port.candidates, candidates)) return;
    int counted = port.candidates.size() != candidates.size();
    port.server = server;
    port.candidates = candidates;
    // A rotating port's column counts its servers.
    if (counted && port.choice == ChoiceRotate) Observer(list)->PortCellChanged(row, PortServerColumn);
    int entry = FindPortEntry(table.shared, PortValue(port));
    if (entry != NoPortEntry && PublishPort(table, entry, port)) SignalRelay(port, host);
}

static int RowExists(const MappedPortList* list, int row) { return row >= 0 && row < (int)list->rows.size(); }

static PortOutcome Worse(PortOutcome a, PortOutcome b) { return a != PortsDone ? a : b; }

PortOutcome SwitchSelectedPorts(MappedPortList* list, const std::vector<int>& selected, const ProxyServer& server,
                                const ServerCandidates& candidates, PortTableView table, RelayHost* host) {
    if (!FitsPortEntry(server.address.c_str())) return PortServerTooLong;
    static const std::vector<ProxyServer> none;
    for (int row : selected) {
        if (!RowExists(list, row)) continue;
        SetPortServer(list, row, server);
        MappedPort& port = list->rows[row];
        const std::vector<ProxyServer>& reached =
            ReachesServersAsProxy(port) ? candidates.asProxy : candidates.passedThrough;
        port.candidates = TakesCandidates(port) ? reached : none;
        SwitchPortServer(list, row, table, host);
    }
    return PortsDone;
}

PortOutcome SetSelectedPortsEnabled(MappedPortList* list, const std::vector<int>& selected, int flag,
                                    PortTableView table, RelayHost* host) {
    PortOutcome outcome = PortsDone;
    for (int row : selected)
        if (RowExists(list, row)) outcome = Worse(outcome, SetPortEnabled(list, row, flag, table, host));
    return outcome;
}

void NotifyAllRelays(MappedPortList* list, RelayHost* host) {
    for (const MappedPort& port : list->rows) SignalRelay(port, host);
}

PortOutcome EditMappedPort(MappedPortList* list, int row, const PortEdit& edit, PortTableView table,
                           RelayHost* host) {
    SetPortName(list, row, edit.name.c_str());
    MappedPort& port = list->rows[row];
    port.failover = edit.failover;
    port.choice = edit.choice;
    port.candidates = TakesCandidates(port) ? edit.candidates : std::vector<ProxyServer>();
    port.proxyMode = edit.proxyMode;
    if (edit.login.password != port.login.password || !HasLogin(edit.login)) port.sealedPassword.clear();
    port.login = edit.login;
    if (ReadNumber(edit.number.c_str()) == PortValue(port)) {
        int entry = FindPortEntry(table.shared, PortValue(port));
        if (entry != NoPortEntry && PublishPort(table, entry, port)) SignalRelay(port, host);
        return PortsDone;
    }
    SetPortEnabled(list, row, 0, table, host);
    SetPortNumber(list, row, edit.number.c_str());
    // The state shown before the edit: the monitor has not refreshed it yet.
    if (list->rows[row].state == PortEnabled) return SetPortEnabled(list, row, 1, table, host);
    return PortsDone;
}

void RemoveSelectedPorts(MappedPortList* list, const std::vector<int>& selected, PortTableView table,
                         RelayHost* host) {
    // Each deletion moves the rows below it up by one.
    int removed = 0;
    for (int row : selected) {
        int now = row - removed;
        if (!RowExists(list, now)) continue;
        SetPortEnabled(list, now, 0, table, host);
        RemovePortRow(list, now);
        ++removed;
    }
}

int UnreadPortPasswords(const MappedPortList* list) {
    int unread = 0;
    // An empty password is stored as nothing: stored text is a password.
    for (const MappedPort& port : list->rows) unread += port.login.password.empty() && !port.sealedPassword.empty();
    return unread;
}

PortOutcome StartEnabledPorts(MappedPortList* list, PortTableView table, RelayHost* host) {
    // The rows are chosen before any relay is launched: a launch may let the
    // window serve the port monitor, which would mark the rows not yet
    // started "Disabled".
    std::vector<int> enabled;
    for (int row = 0; row < (int)list->rows.size(); ++row)
        if (list->rows[row].state == PortEnabled) enabled.push_back(row);
    PortOutcome outcome = PortsDone;
    for (int row : enabled) outcome = Worse(outcome, SetPortEnabled(list, row, 1, table, host));
    return outcome;
}
