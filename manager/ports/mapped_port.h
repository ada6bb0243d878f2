// One row of the mapped-port list: the port's name, number, state and
// current server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../shared/port_table.h"
#include "../../shared/server_choice_kind.h"
#include "../catalogue/proxy_server.h"

// Whether the port's relay runs, as the port monitor last saw it or as
// config.ini stored it. PortStateAsStored: a stored status that says
// neither, shown and stored as written until the monitor's next pass.
enum PortState { PortDisabled, PortEnabled, PortStateAsStored };

// What the port's relay has carried since it started, as the port monitor
// last read it.
struct PortStatistics {
    int known = 0;          // 0: no relay runs, or it publishes nothing: the cells are empty
    uint64_t open = 0;      // connections open now
    uint64_t accepted = 0;  // connections since the relay started
    uint64_t bytes = 0;     // bytes carried both ways since the relay started
};

struct MappedPort {
    std::string name;
    // As the user typed it: its decimal value identifies the port; the text
    // itself names the port's event and is the relay's argument.
    std::string number;
    PortState state = PortDisabled;
    std::string storedStatus;  // PortStateAsStored's text
    // The current upstream server: its address (NoServerText for none) and
    // user name are the port's own and find its row in the catalogue; its
    // type and login are as the catalogue last gave them.
    ProxyServer server;
    // "Switch to another alive server when this one fails".
    int failover = 0;
    // How the port picks the server of each new connection ("Server
    // choice"): a ServerChoice.
    int choice = ChoiceStay;
    // While failover is on or the choice is not Stay: the servers the relay
    // tries after the current one, in order, as last chosen from the
    // catalogue; empty otherwise.
    std::vector<ProxyServer> candidates;
    // "Answer HTTP and SOCKS requests on this port".
    int proxyMode = 0;
    // The port's own login, which clients from other computers must give
    // in proxy mode; no user name: none.
    ServerLogin login;
    // The password as config.ini holds it (the hex of its protected bytes),
    // as loaded: written back while the password stays the same, so that
    // one this computer cannot read is kept and a save protects nothing
    // anew. Empty once the password changes.
    std::string sealedPassword;
    PortStatistics statistics;
};

// The columns of the mapped-port list.
enum MappedPortColumn {
    PortNameColumn,
    PortNumberColumn,
    PortStatusColumn,
    PortServerColumn,
    PortConnectionsColumn,  // "open / total", empty without statistics
    PortTrafficColumn,      // bytes both ways, empty without statistics
    PortColumnCount
};

// The status column's texts.
const char* const PortEnabledText = "Enabled";
const char* const PortDisabledText = "Disabled";

// Whether the port's relay answers as a proxy itself: in proxy mode, and
// always when its server has a login, since only the relay can log in.
int ReachesServersAsProxy(const MappedPort& port);

// Whether the port has fail-over candidates chosen and published: with
// fail-over on, and for every server choice but Stay, which picks among
// them.
int TakesCandidates(const MappedPort& port);

// The status column: "Enabled", "Disabled", or the stored text.
std::string PortStatusText(const MappedPort& port);
// The text of a column. The Current Server column of a rotating port shows
// "Rotating (N servers)", N its current server and its candidates; "None"
// while it has no server.
std::string PortCellText(const MappedPort& port, int column);
// The row's icon in the window's status images: 0 for Enabled, 1 for
// Disabled, 2 for a status as stored.
int PortStatusIcon(const MappedPort& port);
