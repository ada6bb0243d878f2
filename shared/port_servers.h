// What a relay needs to speak to its port's servers in their own protocols:
// whether the port answers HTTP and SOCKS requests itself (proxy mode), how
// it picks the server of each new connection, the port's own login for clients of other computers, and the address,
// protocol and login of the port's current server and of each fail-over
// candidate, in the order the relay tries them. They lie in a second named
// mapping beside the port table, created by the manager so that only the
// user's own processes can open it; only the manager writes it, one list per
// port entry, with a sequence word like the fail-over lists, and it sets the
// port's event after each change. A relay that cannot open the mapping,
// finds another layout, or finds no list for its port (or one whose first
// server is not the entry's server) carries bytes as before. The byte
// layout is fixed (docs/relay.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "failover_list.h"
#include "port_table.h"
#include "server_choice_kind.h"

const char* const PortServersMappingName = "Local\\Tessaron10_Servers_FM";
const uint32_t PortServersMagic = 0x56535354;  // "TSSV" in the little-endian bytes
const uint32_t PortServersLayout = 2;

// A user name or password: 255 bytes and a terminator.
const int LoginTextSize = 256;

// The protocol a server speaks, as the relay must speak to it.
enum ServerProtocol { ServerProtocolHttp = 0, ServerProtocolSocks = 1 };

// A login; an empty user name means none.
struct SharedLogin {
    char userName[LoginTextSize];
    char password[LoginTextSize];
};

struct SharedServer {
    char address[PortServerSize];  // "host:port", as in the port entry
    int32_t protocol;              // ServerProtocol
    int32_t reserved;
    SharedLogin login;
};

// One port's setting as plain values: what the manager builds and the relay
// reads. servers[0] is the current server, the rest the candidates.
struct PortServers {
    int32_t proxyMode;  // nonzero: the port answers HTTP and SOCKS requests itself
    int32_t count;      // servers in use, 0 to RouteServerCount
    int32_t choice;     // ServerChoice; an unknown value reads as ChoiceStay
    int32_t reserved;
    SharedLogin portLogin;
    SharedServer servers[RouteServerCount];
};

struct PortServersList {
    // Even while the list is whole, odd while the manager writes it.
    uint32_t sequence;
    int32_t port;  // the port value the list was written for; 0: no list
    PortServers setting;
};

struct PortServersTable {
    uint32_t magic;   // PortServersMagic, written last at creation
    uint32_t layout;  // PortServersLayout
    uint32_t size;    // sizeof(PortServersTable) as the manager knows it
    uint32_t reserved;
    PortServersList lists[PortEntryCount];
};

static_assert(sizeof(SharedLogin) == 512, "a login is 512 bytes");
static_assert(sizeof(SharedServer) == 584, "a server is 584 bytes");
static_assert(offsetof(SharedServer, login) == 72, "the login at offset 72");
static_assert(offsetof(PortServers, choice) == 8, "the choice at offset 8");
static_assert(offsetof(PortServers, servers) == 528, "the servers at offset 528");
static_assert(sizeof(PortServersList) == 8 + 528 + RouteServerCount * 584, "a list is 5792 bytes");
static_assert(offsetof(PortServersTable, lists) == 16, "the lists at offset 16");

const unsigned PortServersMappingSize = sizeof(PortServersTable);

// Empty: pass-through, no login, no server.
void ClearPortServers(PortServers* setting);

// Appends a server: 0 when the setting is full, the address is empty or does
// not fit a port entry, the protocol is unknown, or a login text is too
// long. A null or empty user name means no login.
int AddPortServer(PortServers* setting, const char* address, int protocol, const char* userName,
                  const char* password);

// Sets the port's own login (null or empty user name: none); 0 when a text
// is too long.
int SetPortLogin(PortServers* setting, const char* userName, const char* password);

int HasSharedLogin(const SharedLogin* login);

// Whether any of the setting's servers has a login.
int AnyServerHasLogin(const PortServers* setting);

// Clears a view of viewSize bytes and marks it as this layout's, the magic
// last. 0 when the view is too small.
int StartPortServersTable(void* view, unsigned viewSize);

// Publishes the setting of the port for entry; 0, writing nothing, when the
// entry is out of range or the view is not a table of this layout.
int WritePortServers(void* view, unsigned viewSize, int entry, int port, const PortServers* setting);

// Empties the list of entry (port 0: no list).
int ClearPortServersList(void* view, unsigned viewSize, int entry);

// Reads the list of entry if it was written for port. Returns 1 with the
// setting; 0 with an empty one when there is no table, no list for the port,
// no whole copy could be had, or the list holds an unknown protocol. Counts
// and texts are checked, never trusted.
int ReadPortServers(const void* view, unsigned viewSize, int entry, int port, PortServers* setting);
