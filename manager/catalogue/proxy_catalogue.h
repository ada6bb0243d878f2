// The manager's store of upstream servers: 19 server lists (one per category
// slot), the categories in display order, the user-slot flags and the
// current category. Views follow it through a CatalogueObserver; the model
// knows nothing of windows.
#pragma once

#include <string>
#include <vector>

#include "password_seal.h"
#include "proxy_server.h"

const int CategorySlotCount = 19;
const int UserSlotCount = 16;
const int MyProxyServersSlot = 16;
const int NewSlot = 17;
const int DeadSlot = 18;
const int BuiltInCategoryCount = 3;

// AddServerRow's outcomes besides a row index.
const int AddDuplicate = -1;
const int AddInvalid = -2;

// A category's count before the labels are first refreshed: its label is
// then its name alone.
const int NoCountShown = -1;

// A category: the user's name (any text, parentheses included), its slot,
// and the count its label showed at the last RefreshCategoryLabels.
struct Category {
    std::string name;
    int slot;
    int shownCount = NoCountShown;
};

// What a view needs to follow the model. Every call comes after the change.
class CatalogueObserver {
public:
    virtual ~CatalogueObserver() {}
    virtual void ServerInserted(int slot, int row) {}
    virtual void ServerChanged(int slot, int row) {}
    virtual void ServerListReset(int slot) {}  // many rows at once: added, removed or reordered
    virtual void CategoryInserted(int index) {}
    virtual void CategoryRemoved(int index) {}
    virtual void CategoryLabelChanged(int index) {}
};

struct ProxyCatalogue {
    ServerList lists[CategorySlotCount];
    std::vector<Category> categories;  // built-in three first, then the user's
    int slotInUse[UserSlotCount];
    int currentSlot;                   // the list the server view shows
    CatalogueObserver* observer;       // may be null
    int fileUnread;                    // the catalogue file existed at load but could not be read
    // The key that seals the passwords in the catalogue file: the one read
    // at the load, or the one the first save with a password made.
    CatalogueKey passwordKey;
    // Key lines of the file that this user's protection could not open
    // (another user's or computer's), verbatim: written back while a row
    // still holds a password sealed with them.
    std::vector<std::string> unreadKeyLines;
    int unreadPasswords;               // passwords the load could not read on this computer
};

// An empty catalogue: 19 empty lists, the three built-in categories,
// no user slot taken, "My Proxy Servers" current.
void InitCatalogue(ProxyCatalogue* catalogue, CatalogueObserver* observer);

// Whether an address text can be stored in the catalogue file, whose lines
// are ';'-separated fields: it holds no ';', CR or LF.
int FitsCatalogueFile(const char* address);

// Appends a server to a slot's list: the record as it is, its address cut
// to 255 characters. Returns the new row's index, or AddInvalid (no ':', a
// port part that reads as 0, an address holding ';', CR or LF, which the
// catalogue file cannot carry, or a login outside its limits), or
// AddDuplicate (the list holds the address already, letter case ignored,
// with the same user name).
int AddServerRow(ProxyCatalogue* catalogue, int slot, const ProxyServer& server);
// The same, the record moved in rather than copied (the catalogue file's
// rows: copies cost where allocations are dear, under wine).
int AddServerRow(ProxyCatalogue* catalogue, int slot, ProxyServer&& server);
// The same for a server without a login, its delay and last check empty.
int AddServerRow(ProxyCatalogue* catalogue, int slot, const char* address, ServerType type, ServerStatus status);

// A row's fields, each change told to the view. A delay or last check set
// here replaces one a file gave as written.
void SetServerStatus(ProxyCatalogue* catalogue, int slot, int row, ServerStatus status);
void SetServerDelay(ProxyCatalogue* catalogue, int slot, int row, int delay);  // NoDelay empties it
void SetServerLastCheck(ProxyCatalogue* catalogue, int slot, int row, const CheckTime& time);
// Status, delay (NoDelay empties it) and last check at once, told to the
// view as one change: a background check's result.
void SetServerCheck(ProxyCatalogue* catalogue, int slot, int row, ServerStatus status, int delay,
                    const CheckTime& time);
// The Edit Server dialog's result: a new address (cut to 255 characters,
// not checked against the list), type and login; status, delay and last
// check stay. A password that differs from the row's replaces one kept
// unread, and so does an empty user name (no login).
void EditServerRow(ProxyCatalogue* catalogue, int slot, int row, const char* address, ServerType type,
                   const ServerLogin& login);

// Operations over many rows: one pass over the list and one ServerListReset
// for each list whose rows changed, with the outcome of the same rows
// handled one by one. Row numbers may come in any order; those that do not
// exist are passed over.

// AddServerRow for each server, in order; returns how many rows were added.
int AddServerRows(ProxyCatalogue* catalogue, int slot, const std::vector<ProxyServer>& servers);
// Deletes the rows; the others keep their order.
void RemoveServerRows(ProxyCatalogue* catalogue, int slot, const std::vector<int>& rows);
// Moves the rows of the current list to the target slot's list, each as
// MoveServerToCategory moves one row: status kept (a row under test, or of
// an unknown status, arrives Untested), delay and last check emptied, login
// kept. They
// arrive in the order in which they stood; a row whose address the target
// holds already (or met earlier in the same move) is dropped from the
// source. Nothing happens for the current list itself.
void MoveServersToCategory(ProxyCatalogue* catalogue, const std::vector<int>& rows, int targetSlot);

// Every label shows its list's row count now: "name(count)".
void RefreshCategoryLabels(ProxyCatalogue* catalogue);

// The label the category list shows: the name followed by "(count)" with
// the count of the last refresh (the name alone before it), cut to 255
// characters.
std::string CategoryLabel(const Category& category);

// Takes the lowest free user slot; with all 16 taken nothing is added.
void AddCategory(ProxyCatalogue* catalogue, const char* name);
void RenameCategory(ProxyCatalogue* catalogue, int index, const char* name);
// User categories only; the removed category's list is emptied at once so
// that a category created later in the slot starts empty.
void RemoveCategory(ProxyCatalogue* catalogue, int index);

int IsBuiltInSlot(int slot);
// Index in the category list of the category holding the slot, or -1.
int CategoryIndexOfSlot(const ProxyCatalogue* catalogue, int slot);
