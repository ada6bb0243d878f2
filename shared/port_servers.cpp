/*
 * Builds each port's full server setting and publishes it per port entry in the second mapping,
 * using the same odd-even sequence scheme as the fail-over lists. StartPortServersTable must run
 * on the view before any write or read, because ListAt goes through TableIn, which checks the
 * magic, layout and size. The manager assembles a PortServers with ClearPortServers, AddPortServer
 * and SetPortLogin. On the relay's side, ReadPortServers copies a list and TakeCopy checks it.
 */
#include "port_servers.h"

#include <cstring>

#include "address_text.h"
#include "shared_memory.h"

// As for the fail-over lists: a write takes microseconds; a reader that
// finds one in progress this many times in a row waits for the next signal.
static const int ReadAttempts = 1000;

void ClearPortServers(PortServers* setting) { std::memset(setting, 0, sizeof *setting); }

// A null text fits and stands for no login; a text of 256 or more characters does not fit.
static int FitsLoginText(const char* text) { return text == nullptr || std::strlen(text) < (size_t)LoginTextSize; }

static int FillLogin(SharedLogin* login, const char* userName, const char* password) {
    // Both lengths are checked before the login is cleared, so a refused call leaves it as it was.
    if (!FitsLoginText(userName) || !FitsLoginText(password)) return 0;
    std::memset(login, 0, sizeof *login);
    if (userName == nullptr || userName[0] == '\0') return 1;
    CopyText(login->userName, LoginTextSize, userName);
    if (password != nullptr) CopyText(login->password, LoginTextSize, password);
    return 1;
}

int AddPortServer(PortServers* setting, const char* address, int protocol, const char* userName,
                  const char* password) {
    if (setting->count < 0 || setting->count >= RouteServerCount) return 0;
    if (address == nullptr || address[0] == '\0' || !FitsPortEntry(address)) return 0;
    if (protocol != ServerProtocolHttp && protocol != ServerProtocolSocks) return 0;
    SharedServer* server = &setting->servers[setting->count];
    // A refused login leaves count unchanged, so the next add writes over the slot.
    if (!FillLogin(&server->login, userName, password)) return 0;
    // The whole address is zeroed first, so no bytes of an earlier text follow the terminator.
    std::memset(server->address, 0, PortServerSize);
    CopyText(server->address, PortServerSize, address);
    server->protocol = protocol;
    server->reserved = 0;
    ++setting->count;
    return 1;
}

int SetPortLogin(PortServers* setting, const char* userName, const char* password) {
    return FillLogin(&setting->portLogin, userName, password);
}

int HasSharedLogin(const SharedLogin* login) { return login->userName[0] != '\0'; }

int AnyServerHasLogin(const PortServers* setting) {
    // The bound on RouteServerCount keeps a count beyond the array from reading past it.
    for (int i = 0; i < setting->count && i < RouteServerCount; ++i) {
        if (HasSharedLogin(&setting->servers[i].login)) return 1;
    }
    return 0;
}

// A choice outside the known ones is Stay, today's behaviour.
static int32_t KnownChoice(int32_t choice) {
    return choice >= 0 && choice < ServerChoiceCount ? choice : (int32_t)ChoiceStay;
}

static const PortServersTable* TableIn(const void* view, unsigned viewSize) {
    if (view == nullptr || viewSize < sizeof(PortServersTable)) return nullptr;
    const PortServersTable* table = (const PortServersTable*)view;
    if (LoadShared(&table->magic) != PortServersMagic) return nullptr;
    if (LoadShared(&table->layout) != PortServersLayout) return nullptr;
    // A recorded size at least this layout's is accepted; a smaller one means the table cannot
    // hold these lists.
    if (LoadShared(&table->size) < sizeof(PortServersTable)) return nullptr;
    return table;
}

int StartPortServersTable(void* view, unsigned viewSize) {
    if (view == nullptr || viewSize < sizeof(PortServersTable)) return 0;
    PortServersTable* table = (PortServersTable*)view;
    // The magic is cleared and fenced before the zeroing, so TableIn refuses the view until the
    // magic is stored again after layout and size.
    StoreShared(&table->magic, 0);
    SharedFence();
    std::memset(view, 0, sizeof(PortServersTable));
    table->layout = PortServersLayout;
    table->size = sizeof(PortServersTable);
    StoreShared(&table->magic, PortServersMagic);
    return 1;
}

static PortServersList* ListAt(void* view, unsigned viewSize, int entry) {
    if (entry < 0 || entry >= PortEntryCount || TableIn(view, viewSize) == nullptr) return nullptr;
    return &((PortServersTable*)view)->lists[entry];
}

static void WriteList(PortServersList* list, int port, const PortServers* setting) {
    // As for the fail-over lists, the sequence turns odd during the write and then takes the next
    // even value.
    uint32_t odd = LoadShared(&list->sequence) | 1;
    StoreShared(&list->sequence, odd);
    SharedFence();
    list->port = port;
    std::memset(&list->setting, 0, sizeof list->setting);
    list->setting.proxyMode = setting->proxyMode != 0;
    // Unknown choices are stored as ChoiceStay, so readers see only known values.
    list->setting.choice = KnownChoice(setting->choice);
    int count = setting->count;
    if (count < 0) count = 0;
    if (count > RouteServerCount) count = RouteServerCount;
    list->setting.count = count;
    list->setting.portLogin = setting->portLogin;
    for (int i = 0; i < count; ++i) list->setting.servers[i] = setting->servers[i];
    StoreShared(&list->sequence, odd + 1);
}

int WritePortServers(void* view, unsigned viewSize, int entry, int port, const PortServers* setting) {
    PortServersList* list = ListAt(view, viewSize, entry);
    if (list == nullptr) return 0;
    WriteList(list, port, setting);
    return 1;
}

int ClearPortServersList(void* view, unsigned viewSize, int entry) {
    PortServersList* list = ListAt(view, viewSize, entry);
    if (list == nullptr) return 0;
    PortServers none;
    ClearPortServers(&none);
    WriteList(list, 0, &none);
    return 1;
}

static void TerminateLogin(SharedLogin* login) {
    login->userName[LoginTextSize - 1] = '\0';
    login->password[LoginTextSize - 1] = '\0';
    // A password without a user name is no login.
    if (login->userName[0] == '\0') std::memset(login->password, 0, LoginTextSize);
}

// The copy as the relay may use it: the count within its bounds, every text
// terminated; 0 for a list of another port or with an unknown protocol.
static int TakeCopy(PortServersList* copy, int port, PortServers* setting) {
    if (port == 0 || copy->port != port) return 0;
    PortServers* got = &copy->setting;
    int count = got->count;
    if (count < 0) count = 0;
    if (count > RouteServerCount) count = RouteServerCount;
    for (int i = 0; i < count; ++i) {
        SharedServer* server = &got->servers[i];
        // A single server with an unknown protocol makes the whole list refused, and
        // ReadPortServers then returns 0 with an empty setting.
        if (server->protocol != ServerProtocolHttp && server->protocol != ServerProtocolSocks) return 0;
        server->address[PortServerSize - 1] = '\0';
        TerminateLogin(&server->login);
    }
    TerminateLogin(&got->portLogin);
    // Cleared first, so slots beyond count are zero in the result.
    ClearPortServers(setting);
    setting->proxyMode = got->proxyMode != 0;
    setting->choice = KnownChoice(got->choice);
    setting->count = count;
    setting->portLogin = got->portLogin;
    for (int i = 0; i < count; ++i) setting->servers[i] = got->servers[i];
    return 1;
}

int ReadPortServers(const void* view, unsigned viewSize, int entry, int port, PortServers* setting) {
    // Cleared at the start, so every 0 return leaves an empty setting, including the case where
    // all attempts find a write in progress.
    ClearPortServers(setting);
    const PortServersList* list = ListAt((void*)view, viewSize, entry);
    if (list == nullptr) return 0;
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        uint32_t before = LoadShared(&list->sequence);
        if (before & 1) continue;
        PortServersList copy;
        CopySharedBytes(&copy, list, sizeof copy);
        SharedFence();
        // A sequence that changed during the copy means a write overlapped it; the copy is read
        // again.
        if (LoadShared(&list->sequence) != before) continue;
        if (TakeCopy(&copy, port, setting)) return 1;
        ClearPortServers(setting);
        return 0;
    }
    return 0;
}
