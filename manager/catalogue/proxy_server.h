// One server of the catalogue and one category's list of them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "../../shared/row_text.h"

enum ServerType { Http = 0, Socks = 1 };

// What the last probe found. StatusUnknown is a status a hand-edited
// catalogue file gave in a code other than 0 to 3: it shows empty and is
// stored empty.
// StatusLoginRefused: the server answered and turned its login down; it
// lives, and its login is wrong.
enum ServerStatus { StatusUntested, StatusTesting, StatusAlive, StatusDead, StatusUnknown, StatusLoginRefused };

// The local time of a verdict, to the minute.
struct CheckTime {
    int year, month, day, hour, minute;
};

// A delay of none: no reply bytes came, or the server was never probed.
const int NoDelay = -1;

// A login's limits: a user name of 1 to 255 bytes without ':', CR, LF or
// NUL (an HTTP login "user:password" cannot carry a ':' in its user name),
// a password of 0 to 255 bytes without CR, LF or NUL.
const size_t MostLoginBytes = 255;

// A server's login. An empty user name means the server takes none.
struct ServerLogin {
    std::string userName;
    std::string password;
};

inline bool HasLogin(const ServerLogin& login) { return !login.userName.empty(); }

// A server: its address as entered or loaded, its type and status, the
// delay of its last probe's first reply bytes, and the time of its last
// verdict.
struct ProxyServer {
    std::string address;
    ServerType type = Http;
    ServerStatus status = StatusUntested;
    int delay = NoDelay;           // milliseconds
    CheckTime lastCheck = {};      // year 0: none
    // A hand-edited catalogue file's delay or last check that is none of the
    // values above as the manager writes them ("0120", "soon"): kept as
    // written, so that it shows and is saved unchanged until a probe writes
    // the field. Empty otherwise.
    std::string delayAsWritten;
    std::string lastCheckAsWritten;
    ServerLogin login;
    // The password's stored form when it could not be read on this computer
    // (another user's or computer's key): written back unchanged, so that
    // the catalogue still works where it came from. Empty otherwise; a new
    // password replaces it.
    std::string unreadPassword;
};

// A server without a login, delay or last check.
inline ProxyServer ServerOf(std::string address, ServerType type, ServerStatus status) {
    ProxyServer server;
    server.address = std::move(address);
    server.type = type;
    server.status = status;
    return server;
}

// The columns of a server row, in display order; the first five are also
// the catalogue file's first fields, in that order.
enum ServerColumn {
    AddressColumn,
    TypeColumn,
    StatusColumn,
    DelayColumn,
    LastCheckColumn,
    LoginColumn,
    ServerColumnCount
};

// The rows of one category slot, in order, with an index of their
// identities so that duplicate checks do not scan the list. A row's identity
// is its address (letter case ignored) and its user name (exact): one
// gateway may stand in a list with several user names. The
// index is an open-addressing table of row numbers: it allocates nothing per
// row, which matters where allocations are slow (under wine) and lists hold
// a hundred thousand rows. Operations that move rows rebuild it in one pass.
class ServerList {
public:
    int Count() const { return (int)rows.size(); }
    const ProxyServer& Row(int row) const { return rows[row]; }
    // A row's fields but its address and user name, which only SetIdentity
    // changes.
    ProxyServer& Edit(int row) { return rows[row]; }
    int ContainsAddress(const char* address) const;
    // The first row holding the address (letter case ignored), with any
    // user name, or -1.
    int RowOfAddress(const char* address) const;
    // The row holding the address (letter case ignored) with that user
    // name, or -1.
    int RowOfServer(const char* address, const std::string& userName) const;
    // Appends a server whose identity the list does not hold yet; -1 when
    // it does, and nothing changes.
    int AppendNew(ProxyServer&& server);
    // Makes room for more rows, so that a long run of appends does not
    // copy the list again and again.
    void Reserve(int more);
    // Removes the given rows (ascending, each once, all in range) in one
    // pass; the others keep their order.
    void RemoveRows(const std::vector<int>& ascendingRows);
    void SetIdentity(int row, const char* address, const std::string& userName);
    void Clear();
    // Puts the rows into a new order: order[i] is the old index of new row i.
    void Reorder(const std::vector<int>& order);

private:
    int FindServer(const std::string& address, const std::string& userName) const;  // a row with both, or -1
    void IndexRow(int row);
    void Rebuild(size_t capacity);
    std::vector<ProxyServer> rows;
    std::vector<int> table;  // row numbers, -1 for an empty place; a power of two long
};
