/*
 * Keeps the catalogue model: checked appends, edits of row fields, bulk removal, moves between
 * category slots, and the category list with its count labels. Every change goes to the slot's
 * ServerList first and is then told to the observer, so a view only hears of finished changes.
 * Bulk operations append through AppendServer, which tells no one, and send one ServerListReset
 * per changed list at the end. Slots 0 to 15 hold user categories, tracked in slotInUse; 16 to 18
 * hold the built-in ones.
 */
#include "proxy_catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "../../shared/number_text.h"
#include "catalogue_texts.h"
#include "server_login.h"
#include "server_texts.h"

// An observer whose calls all do nothing: with no observer set, the functions below call this one
// and never test for null.
static CatalogueObserver NoObserver;

static CatalogueObserver* Observer(ProxyCatalogue* catalogue) {
    return catalogue->observer != nullptr ? catalogue->observer : &NoObserver;
}

// Clears every list and the user-slot flags, and resets the password state a load fills in (key,
// unread key lines, unread count). The built-in categories go first, in their fixed display order.
void InitCatalogue(ProxyCatalogue* catalogue, CatalogueObserver* observer) {
    for (ServerList& list : catalogue->lists) list.Clear();
    catalogue->categories.clear();
    catalogue->categories.push_back(Category{MyProxyServersName, MyProxyServersSlot});
    catalogue->categories.push_back(Category{NewCategoryName, NewSlot});
    catalogue->categories.push_back(Category{DeadCategoryName, DeadSlot});
    for (int& flag : catalogue->slotInUse) flag = 0;
    catalogue->currentSlot = MyProxyServersSlot;
    catalogue->observer = observer;
    catalogue->fileUnread = 0;
    catalogue->passwordKey = CatalogueKey();
    catalogue->unreadKeyLines.clear();
    catalogue->unreadPasswords = 0;
}

static int IsValidSlot(int slot) { return slot >= 0 && slot < CategorySlotCount; }

int IsBuiltInSlot(int slot) { return slot >= UserSlotCount && slot < CategorySlotCount; }

int FitsCatalogueFile(const char* address) { return std::strpbrk(address, ";\r\n") == nullptr; }

// AddServerRow without telling the view: the bulk operations announce
// their lists once, at the end.
static int AppendServer(ProxyCatalogue* catalogue, int slot, ProxyServer server) {
    if (!IsValidSlot(slot)) return AddInvalid;
    // A row holds a C text of at most 255 characters.
    std::string& address = server.address;
    // strlen also stops at an embedded NUL, so "a\0b" becomes "a". The checks below run on the cut
    // text, so a ';' past the cut does not reject the server.
    address.resize(std::min(std::strlen(address.c_str()), (size_t)RowTextSize - 1));
    const char* colon = std::strchr(address.c_str(), ':');
    // Only the first ':' is looked at, so the port is whatever follows it.
    if (colon == nullptr || ReadNumber(colon + 1) == 0 || !FitsCatalogueFile(address.c_str())) return AddInvalid;
    if (!IsValidLogin(server.login)) return AddInvalid;
    // AppendNew refuses an address the list already holds with the same user name, letter case
    // ignored, and the list stays unchanged.
    int row = catalogue->lists[slot].AppendNew(std::move(server));
    return row >= 0 ? row : AddDuplicate;
}

int AddServerRow(ProxyCatalogue* catalogue, int slot, const ProxyServer& server) {
    int row = AppendServer(catalogue, slot, server);
    // The view hears of a row only when one was appended; AddInvalid and AddDuplicate stay silent.
    if (row >= 0) Observer(catalogue)->ServerInserted(slot, row);
    return row;
}

int AddServerRow(ProxyCatalogue* catalogue, int slot, ProxyServer&& server) {
    int row = AppendServer(catalogue, slot, std::move(server));
    if (row >= 0) Observer(catalogue)->ServerInserted(slot, row);
    return row;
}

int AddServerRow(ProxyCatalogue* catalogue, int slot, const char* address, ServerType type, ServerStatus status) {
    ProxyServer server;
    server.address = address;
    server.type = type;
    server.status = status;
    return AddServerRow(catalogue, slot, server);
}

int AddServerRows(ProxyCatalogue* catalogue, int slot, const std::vector<ProxyServer>& servers) {
    if (!IsValidSlot(slot)) return 0;
    int added = 0;
    // Reserving for every server up front sizes the identity table once, so the appends below
    // never rebuild it.
    catalogue->lists[slot].Reserve((int)servers.size());
    for (const ProxyServer& server : servers) {
        if (AppendServer(catalogue, slot, server) >= 0) ++added;
    }
    // Rejected servers are skipped without a report; the view is reset only when at least one row
    // came in.
    if (added > 0) Observer(catalogue)->ServerListReset(slot);
    return added;
}

void SetServerStatus(ProxyCatalogue* catalogue, int slot, int row, ServerStatus status) {
    // Neither slot nor row is checked here: the caller must pass a row that exists, as in every
    // setter below.
    catalogue->lists[slot].Edit(row).status = status;
    Observer(catalogue)->ServerChanged(slot, row);
}

void SetServerDelay(ProxyCatalogue* catalogue, int slot, int row, int delay) {
    ProxyServer& server = catalogue->lists[slot].Edit(row);
    // Any negative delay is stored as NoDelay. Clearing delayAsWritten makes the new value the one
    // shown and saved.
    server.delay = delay < 0 ? NoDelay : delay;
    server.delayAsWritten.clear();
    Observer(catalogue)->ServerChanged(slot, row);
}

void SetServerLastCheck(ProxyCatalogue* catalogue, int slot, int row, const CheckTime& time) {
    ProxyServer& server = catalogue->lists[slot].Edit(row);
    server.lastCheck = time;
    server.lastCheckAsWritten.clear();
    Observer(catalogue)->ServerChanged(slot, row);
}

void SetServerCheck(ProxyCatalogue* catalogue, int slot, int row, ServerStatus status, int delay,
                    const CheckTime& time) {
    ProxyServer& server = catalogue->lists[slot].Edit(row);
    server.status = status;
    server.delay = delay < 0 ? NoDelay : delay;
    server.delayAsWritten.clear();
    server.lastCheck = time;
    server.lastCheckAsWritten.clear();
    Observer(catalogue)->ServerChanged(slot, row);
}

void EditServerRow(ProxyCatalogue* catalogue, int slot, int row, const char* address, ServerType type,
                   const ServerLogin& login) {
    ServerList& list = catalogue->lists[slot];
    ProxyServer& server = list.Edit(row);
    // A new password, or no login at all, leaves nothing of the unread one.
    if (login.password != server.login.password || !HasLogin(login)) server.unreadPassword.clear();
    server.login.password = login.password;
    server.type = type;
    // SetIdentity rebuilds the identity index, which a changed address or user name needs.
    list.SetIdentity(row, address, login.userName);
    Observer(catalogue)->ServerChanged(slot, row);
}

// The rows that exist, ascending, each once.
static std::vector<int> ExistingRows(const ServerList& list, std::vector<int> rows) {
    // Sorting and dropping repeats give RemoveRows the ascending, once-each input it requires.
    // Out-of-range numbers go next: {5, 2, 2, -1} with 4 rows gives {2}.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int row) { return row < 0 || row >= list.Count(); }),
               rows.end());
    return rows;
}

void RemoveServerRows(ProxyCatalogue* catalogue, int slot, const std::vector<int>& rows) {
    if (!IsValidSlot(slot)) return;
    std::vector<int> removed = ExistingRows(catalogue->lists[slot], rows);
    if (removed.empty()) return;
    catalogue->lists[slot].RemoveRows(removed);
    Observer(catalogue)->ServerListReset(slot);
}

std::string CategoryLabel(const Category& category) {
    // The 16-byte buffer fits any int count. RowText then cuts the joined label, as it cuts the
    // plain name.
    if (category.shownCount == NoCountShown) return RowText(category.name.c_str());
    char count[16];
    std::snprintf(count, sizeof count, CategoryCountFormat, category.shownCount);
    return RowText((category.name + count).c_str());
}

void RefreshCategoryLabels(ProxyCatalogue* catalogue) {
    for (int i = 0; i < (int)catalogue->categories.size(); ++i) {
        Category& category = catalogue->categories[i];
        int count = catalogue->lists[category.slot].Count();
        // Only labels whose count changed are announced. A renamed category holds NoCountShown,
        // which no count equals, so it is always announced at the next refresh.
        if (category.shownCount == count) continue;
        category.shownCount = count;
        Observer(catalogue)->CategoryLabelChanged(i);
    }
}

// A moved server keeps its status, Alive, Dead or Login refused; any other
// (a row under test, a status a file gave in an unknown code) arrives as
// Untested.
static ServerStatus MovedStatus(const ProxyServer& server) {
    ServerStatus status = server.status;
    return status == StatusAlive || status == StatusDead || status == StatusLoginRefused ? status : StatusUntested;
}

void MoveServersToCategory(ProxyCatalogue* catalogue, const std::vector<int>& rows, int targetSlot) {
    // The source is always the current list; the target must be a valid slot other than the
    // source.
    int source = catalogue->currentSlot;
    if (targetSlot == source || !IsValidSlot(targetSlot)) return;
    std::vector<int> moved = ExistingRows(catalogue->lists[source], rows);
    if (moved.empty()) return;
    const ServerList& from = catalogue->lists[source];
    ServerList& target = catalogue->lists[targetSlot];
    int targetCount = target.Count();
    target.Reserve((int)moved.size());
    for (int row : moved) {
        // The row is copied, not moved out, because AppendServer may refuse it while the source
        // row is removed anyway, in one pass after the loop.
        ProxyServer server = from.Row(row);
        server.status = MovedStatus(server);
        server.delay = NoDelay;
        server.lastCheck = CheckTime{};
        server.delayAsWritten.clear();
        server.lastCheckAsWritten.clear();
        AppendServer(catalogue, targetSlot, std::move(server));
    }
    // The source loses every moved row, including those the target refused as duplicates, so it is
    // always reset; the target is reset only when its count grew.
    catalogue->lists[source].RemoveRows(moved);
    Observer(catalogue)->ServerListReset(source);
    if (target.Count() != targetCount) Observer(catalogue)->ServerListReset(targetSlot);
}

void AddCategory(ProxyCatalogue* catalogue, const char* name) {
    // The scan runs upward from slot 0, so the lowest free slot is taken. With all 16 in use the
    // loop ends and nothing is added or announced.
    for (int slot = 0; slot < UserSlotCount; ++slot) {
        if (catalogue->slotInUse[slot]) continue;
        catalogue->slotInUse[slot] = 1;
        catalogue->categories.push_back(Category{RowText(name), slot});
        Observer(catalogue)->CategoryInserted((int)catalogue->categories.size() - 1);
        return;
    }
}

void RenameCategory(ProxyCatalogue* catalogue, int index, const char* name) {
    if (index < 0 || index >= (int)catalogue->categories.size()) return;
    // Shown without a count until the caller refreshes the labels.
    catalogue->categories[index].name = RowText(name);
    catalogue->categories[index].shownCount = NoCountShown;
    Observer(catalogue)->CategoryLabelChanged(index);
}

void RemoveCategory(ProxyCatalogue* catalogue, int index) {
    if (index < 0 || index >= (int)catalogue->categories.size()) return;
    int slot = catalogue->categories[index].slot;
    // The built-in slots 16 to 18 cannot be removed.
    if (IsBuiltInSlot(slot)) return;
    catalogue->slotInUse[slot] = 0;
    // The category is erased and announced before its list is emptied, so CategoryRemoved comes
    // before that slot's ServerListReset.
    catalogue->categories.erase(catalogue->categories.begin() + index);
    Observer(catalogue)->CategoryRemoved(index);
    catalogue->lists[slot].Clear();
    Observer(catalogue)->ServerListReset(slot);
}

int CategoryIndexOfSlot(const ProxyCatalogue* catalogue, int slot) {
    // A linear scan; the list never holds more than the 3 built-in and 16 user categories.
    for (int i = 0; i < (int)catalogue->categories.size(); ++i) {
        if (catalogue->categories[i].slot == slot) return i;
    }
    return -1;
}
