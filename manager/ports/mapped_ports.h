// The mapped ports: the rows of the mapped-port list and the manager's side
// of their relays (the shared port table, port events and relay launches).
// The system calls go through RelayHost, so that the rules run and are
// tested without Windows.
#pragma once

#include <vector>

#include <string>

#include "../../shared/port_servers.h"
#include "../../shared/port_table.h"
#include "mapped_port.h"

// What a view of the mapped-port list needs to follow it.
class PortListObserver {
public:
    virtual ~PortListObserver() {}
    virtual void PortInserted(int row) {}
    virtual void PortRemoved(int row) {}
    virtual void PortChanged(int row) {}
    // One cell whose text changed, the rest of the row as it was.
    virtual void PortCellChanged(int row, int column) {}
};

struct MappedPortList {
    std::vector<MappedPort> rows;
    PortListObserver* observer;
};

// The system behind the relays.
class RelayHost {
public:
    virtual ~RelayHost() {}
    // Opens the port's event; 0 when it cannot be opened (no relay runs).
    virtual int OpenPortEvent(const char* eventName) = 0;
    // Sets the event opened last, then closes it.
    virtual void SetAndClosePortEvent() = 0;
    virtual void ClosePortEvent() = 0;
    // Launches the relay next to the manager's program with the port text.
    virtual void StartRelay(const char* portText) = 0;
    // 1 while a relay process launched for the port value lives: one that is
    // still starting up has no event yet.
    virtual int RelayProcessLives(int port) = 0;
    // 1 when a relay runs for the port text (its event can be opened).
    virtual int RelayRuns(const char* portText) = 0;
};

// The shared table as the manager holds it: the port entries at its start,
// and after them the fail-over lists, which only a view as large as the
// mapping (SharedTableSize bytes) holds. In a smaller view the ports run
// without lists, as relays that find none do.
// servers: the view of the second mapping (port_servers.h), where each port's
// mode, login and servers with their types and logins lie; null without
// one, and the relays then carry bytes as before.
struct PortTableView {
    SharedPortTable* shared;
    unsigned size;
    void* servers;
    unsigned serversSize;
};

void InitPortList(MappedPortList* list, PortListObserver* observer);
// Appends a row, its texts cut to 255 characters.
void AppendPortRow(MappedPortList* list, const MappedPort& port);
// The row's fields, each change told to the view; texts are cut to 255
// characters.
void SetPortState(MappedPortList* list, int row, PortState state);
void SetPortServer(MappedPortList* list, int row, const ProxyServer& server);
void SetPortName(MappedPortList* list, int row, const char* name);
void SetPortNumber(MappedPortList* list, int row, const char* number);
void RemovePortRow(MappedPortList* list, int row);
// The statistics cells that changed are told to the view, each on its own.
void SetPortStatistics(MappedPortList* list, int row, const PortStatistics& statistics);
int PortValue(const MappedPort& port);

// Inserts a new stopped port at the top and returns its row (0); -1, adding
// nothing, when a row has a port of the same value.
int AddMappedPort(MappedPortList* list, const char* name, const char* portText);

// What a start or a switch of ports came to: done (or nothing to do), or
// refused for a server text longer than the table's entry holds; the
// ports then keep what they had.
enum PortOutcome { PortsDone = 0, PortServerTooLong = 1 };

// What the row's relay is told of its servers (port_servers.h): whether it
// answers as a proxy (ReachesServersAsProxy), its server choice, the
// port's login, the current server and the candidates, each with its type
// and login. Servers that do not fit the table are left out.
PortServers PortServersOf(const MappedPort& port);

// Starts (flag 1) or stops (flag 0) the row's relay. A port whose relay does
// not run takes an entry: first one left in use for the same port by a relay
// that ended by itself, then a free one, and when none is free the entries of
// ports without a running or starting relay are freed first. A port whose
// server does not fit an entry is not started. The entry's fail-over list
// gets the row's candidates (TakesCandidates) or is emptied before the relay
// is launched, so that the relay finds it whole at its start.
PortOutcome SetPortEnabled(MappedPortList* list, int row, int flag, PortTableView table, RelayHost* host);

// Hands the row's current server and fail-over list to its running relay,
// with one signal.
void SwitchPortServer(MappedPortList* list, int row, PortTableView table, RelayHost* host);

// The row's current server as the catalogue holds it now (its type and
// login, and the user name of a row found by its address alone; the
// address stays as the row shows it) and its candidates
// (those of its current server while it takes them, none otherwise). A
// running relay is given them, and signalled, only when they change: a run
// of calls with the same servers costs a compare each.
void SetPortServers(MappedPortList* list, int row, const ProxyServer& current,
                    const std::vector<ProxyServer>& candidates, PortTableView table, RelayHost* host);

// The commands over the selected rows take them ascending, as the view
// gives them; rows that do not exist are passed over.

// A server's candidates for the ports that pass bytes through and for those
// that answer as proxies (ReachesServersAsProxy).
struct ServerCandidates {
    std::vector<ProxyServer> passedThrough;
    std::vector<ProxyServer> asProxy;
};

// Gives the server to every selected row and to their relays; a server
// that does not fit an entry goes to none of them. The rows that take
// candidates take the new server's for their reach with it.
PortOutcome SwitchSelectedPorts(MappedPortList* list, const std::vector<int>& selected, const ProxyServer& server,
                                const ServerCandidates& candidates, PortTableView table, RelayHost* host);
// SetPortEnabled for every selected row; PortServerTooLong when any was not
// started for it.
PortOutcome SetSelectedPortsEnabled(MappedPortList* list, const std::vector<int>& selected, int flag,
                                    PortTableView table, RelayHost* host);
// Sets the event of every row's relay (after a change of the local-only flag).
void NotifyAllRelays(MappedPortList* list, RelayHost* host);

// What the Edit Mapped Port dialog hands back, and the candidates of the
// row's server for the port as edited (none for one that takes none).
// login: the password as the dialog was given it unless the user changed
// it.
struct PortEdit {
    std::string name;
    std::string number;
    int failover;
    std::vector<ProxyServer> candidates;
    int proxyMode;
    ServerLogin login;
    int choice = ChoiceStay;  // a ServerChoice
};
// Renames the row, sets its fail-over, server choice, proxy mode and login
// (a running relay gets what changed, with one signal) and, when the
// number changed, moves its relay.
// A changed password, or no login, leaves nothing of the stored one.
PortOutcome EditMappedPort(MappedPortList* list, int row, const PortEdit& edit, PortTableView table,
                           RelayHost* host);
// Stops and deletes every selected row.
void RemoveSelectedPorts(MappedPortList* list, const std::vector<int>& selected, PortTableView table,
                         RelayHost* host);
// The ports whose password could not be read on this computer: a stored
// password that loaded empty.
int UnreadPortPasswords(const MappedPortList* list);
// Starts every row whose state is PortEnabled (at start-up).
PortOutcome StartEnabledPorts(MappedPortList* list, PortTableView table, RelayHost* host);
