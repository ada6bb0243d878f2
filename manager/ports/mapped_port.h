// One row of the mapped-port list: the port's name, number, state and
// current server.
#pragma once

#include <string>

#include "../../shared/port_table.h"

// Whether the port's relay runs, as the port monitor last saw it or as
// config.ini stored it. PortStateAsStored: a stored status that says
// neither, shown and stored as written until the monitor's next pass.
enum PortState { PortDisabled, PortEnabled, PortStateAsStored };

struct MappedPort {
    std::string name;
    // As the user typed it: its decimal value identifies the port; the text
    // itself names the port's event and is the relay's argument.
    std::string number;
    PortState state = PortDisabled;
    std::string storedStatus;  // PortStateAsStored's text
    std::string server;        // NoServerText, or the address of an upstream server
};

// The columns of the mapped-port list.
enum MappedPortColumn { PortNameColumn, PortNumberColumn, PortStatusColumn, PortServerColumn, PortColumnCount };

// The status column's texts.
const char* const PortEnabledText = "Enabled";
const char* const PortDisabledText = "Disabled";

// The status column: "Enabled", "Disabled", or the stored text.
std::string PortStatusText(const MappedPort& port);
// The text of a column.
std::string PortCellText(const MappedPort& port, int column);
// The row's icon in the window's status images: 0 for Enabled, 1 for
// Disabled, 2 for a status as stored.
int PortStatusIcon(const MappedPort& port);
