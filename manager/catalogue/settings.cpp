/*
 * Loads config.ini at start-up and saves it at exit through a ProfileStore and the manager's
 * ManagerStateAccess. LoadState reads the catalogue, the two flags, up to MappedPortLimit port
 * sections and the window placement. SaveState writes the window (unless maximized), the flags,
 * the splitters, the port count, the catalogue, then each port's section and last the other
 * settings. WriteKeptText avoids adding keys that a section never held. A port password reaches
 * the file only in sealed form, through port_password.
 */
#include "settings.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "../../shared/port_table.h"
#include "catalogue_texts.h"
#include "port_password.h"
#include "server_login.h"
#include "settings_sections.h"

static const char* const LeftKey = "left";
static const char* const TopKey = "top";
static const char* const WidthKey = "width";
static const char* const HeightKey = "height";
// Loading looks values up by these exact key texts, so renaming one loses the values saved under
// the old name.
static const char* const SplitterTopKey = "spliter_top";
static const char* const SplitterLeftKey = "spliter_left";
static const char* const AutorunKey = "autorun";
static const char* const PortsCountKey = "ports_count";
static const char* const AcceptLocalKey = "acceptfromlocalcomputer";
static const char* const PortNameKey = "name";
static const char* const PortNumberKey = "port";
static const char* const PortStatusKey = "status";
static const char* const PortServerKey = "server";
static const char* const PortFailoverKey = "failover";
static const char* const PortServerUserKey = "serverusername";
static const char* const PortProxyModeKey = "proxymode";
static const char* const PortUserNameKey = "username";
static const char* const PortPasswordKey = "password";
static const char* const PortChoiceKey = "choice";
// The word of the default choice, written over a stored word it replaces.
static const char* const DefaultChoiceWord = "stay";
static const char* const FlagOn = "1";
static const char* const FlagOff = "0";
// A stored password's hex is longer than a row's text: read whole, up to
// the longest a password's protection gives and more.
const unsigned StoredPasswordSize = 8192;

// Formats row into the section name, which snprintf cuts to fit the 32-byte buffers used by the
// callers.
static void PortSection(int row, char* section, size_t size) { std::snprintf(section, size, PortSectionFormat, row); }

// Sets up one disabled port in row 0 with no server, and a count of 1 so that LoadMappedPorts
// reads it.
void WriteFirstRunDefaults(ProfileStore* settings) {
    char section[32];
    PortSection(0, section, sizeof section);
    settings->WriteText(section, PortNameKey, "Default");
    settings->WriteText(section, PortNumberKey, "9800");
    settings->WriteText(section, PortStatusKey, StoredPortDisabled);
    settings->WriteText(section, PortServerKey, NoServerText);
    settings->WriteText(MainSection, PortsCountKey, "1");
}

// The port's login: a user name that is not one (too long, holding ':')
// loads none; a password that cannot be read here loads empty, its stored
// text kept.
static void LoadPortLogin(ProfileStore* settings, const char* section, UserProtection* protection,
                          StoredPort* port) {
    char userName[RowTextSize];
    settings->ReadText(section, PortUserNameKey, "", userName, sizeof userName);
    // An empty or invalid user name returns before the password is read, so the port loads with no
    // login and no sealed text.
    if (userName[0] == '\0' || !IsValidUserName(userName)) return;
    port->login.userName = userName;
    // The sealed text can be far longer than a row, so it gets its own large heap buffer.
    std::vector<char> sealed(StoredPasswordSize);
    settings->ReadText(section, PortPasswordKey, "", sealed.data(), StoredPasswordSize);
    // The sealed text is kept even if opening it fails. WritePortLogin then writes it back
    // unchanged, so a password this computer cannot read is not lost.
    port->sealedPassword = sealed.data();
    std::string password;
    if (OpenPortPassword(port->sealedPassword, protection, &password) && IsValidPassword(password))
        port->login.password = password;
}

static void LoadMappedPorts(ProfileStore* settings, ManagerStateAccess* manager, UserProtection* protection) {
    // A missing or negative count runs the loop zero times. A damaged large count is cut to
    // MappedPortLimit.
    int count = settings->ReadInt(MainSection, PortsCountKey, 0);
    if (count > MappedPortLimit) count = MappedPortLimit;
    for (int row = 0; row < count; ++row) {
        char section[32];
        PortSection(row, section, sizeof section);
        char name[RowTextSize], port[RowTextSize], server[RowTextSize], status[RowTextSize];
        settings->ReadText(section, PortNameKey, "", name, sizeof name);
        settings->ReadText(section, PortNumberKey, "", port, sizeof port);
        settings->ReadText(section, PortServerKey, "", server, sizeof server);
        settings->ReadText(section, PortStatusKey, "", status, sizeof status);
        StoredPort stored;
        stored.name = name;
        stored.port = port;
        stored.status = status;
        stored.server = server;
        // Any nonzero stored number turns the flag on.
        stored.failover = settings->ReadInt(section, PortFailoverKey, 0) != 0;
        char serverUser[RowTextSize];
        settings->ReadText(section, PortServerUserKey, "", serverUser, sizeof serverUser);
        // IsValidUserName refuses an empty text, so a missing key leaves serverUserName empty. A
        // name holding ':' is dropped as well.
        if (IsValidUserName(serverUser)) stored.serverUserName = serverUser;
        stored.proxyMode = settings->ReadInt(section, PortProxyModeKey, 0) != 0;
        char choice[RowTextSize];
        settings->ReadText(section, PortChoiceKey, "", choice, sizeof choice);
        stored.choice = choice;
        LoadPortLogin(settings, section, protection, &stored);
        manager->AppendMappedPort(stored);
    }
}

// The value; an empty one (nothing to say) only over a value the section
// holds, so that the sections of ports that never used the key keep their
// bytes.
static void WriteKeptText(ProfileStore* settings, const char* section, const char* key, const char* value,
                          const char* emptyValue) {
    // A non-empty value is always written.
    if (value[0] != '\0') {
        settings->WriteText(section, key, value);
        return;
    }
    char stored[RowTextSize];
    settings->ReadText(section, key, "", stored, sizeof stored);
    // Example: failover off in a section without the key writes nothing. The same flag over a
    // stored "1" writes "0". An empty choice over a stored word writes "stay".
    if (stored[0] != '\0') settings->WriteText(section, key, emptyValue);
}

// "1" when on; when off, "0" only over a value the section holds.
static void WritePortFlag(ProfileStore* settings, const char* section, const char* key, int flag) {
    WriteKeptText(settings, section, key, flag ? FlagOn : "", FlagOff);
}

// The password goes to the file only protected: its stored text while it
// is unchanged, or newly protected; nothing when the protection fails.
static void WritePortLogin(ProfileStore* settings, const char* section, const StoredPort& port,
                           UserProtection* protection) {
    WriteKeptText(settings, section, PortUserNameKey, port.login.userName.c_str(), "");
    // Whenever sealedPassword is non-empty it is written as is. A caller that changes the password
    // must therefore clear it first, or the old sealed text is saved.
    std::string sealed = port.sealedPassword;
    if (!HasLogin(port.login)) sealed.clear();
    else if (sealed.empty()) sealed = SealPortPassword(port.login.password, protection);
    // An empty sealed text clears the key only where the section already holds a value.
    WriteKeptText(settings, section, PortPasswordKey, sealed.c_str(), "");
}

static void LoadWindowPlacement(ProfileStore* settings, ManagerStateAccess* manager) {
    // A stored width of 0, or no width at all, means no placement was saved, so the window takes
    // the default size at its current position.
    int width = settings->ReadInt(WindowSection, WidthKey, 0);
    if (width != 0) {
        WindowRect rect;
        rect.height = settings->ReadInt(WindowSection, HeightKey, 0);
        rect.width = settings->ReadInt(WindowSection, WidthKey, 0);
        rect.top = settings->ReadInt(WindowSection, TopKey, 0);
        rect.left = settings->ReadInt(WindowSection, LeftKey, 0);
        manager->PlaceWindow(rect);
    } else {
        manager->SizeWindow(DefaultWindowWidth, DefaultWindowHeight);
    }
    // Missing splitter keys fall back to the defaults.
    int top = settings->ReadInt(WindowSection, SplitterTopKey, DefaultSplitterTop);
    int left = settings->ReadInt(WindowSection, SplitterLeftKey, DefaultSplitterLeft);
    manager->PlaceSplitters(top, left);
}

void LoadState(ProxyCatalogue* catalogue, ProfileStore* settings, CatalogueStorage* storage,
               ManagerStateAccess* manager, ManagerFlags* flags) {
    // The catalogue is loaded before the mapped ports that may refer to its servers.
    ReadCatalogue(catalogue, settings, storage);
    // Both flags default to 1 when their key is missing. The raw values are kept in flags and
    // saved back as read.
    flags->autorun = settings->ReadInt(MainSection, AutorunKey, 1);
    flags->localOnly = settings->ReadInt(NetworkSection, AcceptLocalKey, 1);
    // Any nonzero value is local-only, as Preferences shows it.
    manager->SetLocalOnly(flags->localOnly != 0 ? 1 : 0);
    manager->SetAutorun(flags->autorun);
    LoadMappedPorts(settings, manager, storage->Protection());
    LoadWindowPlacement(settings, manager);
}

void SaveState(ProxyCatalogue* catalogue, ProfileStore* settings, CatalogueStorage* storage,
               ManagerStateAccess* manager, const ManagerFlags* flags) {
    // A maximized window keeps the stored normal placement from being overwritten by the maximized
    // rectangle.
    if (!manager->IsMaximized()) {
        WindowRect rect = manager->OuterRect();
        WriteInt(settings, WindowSection, LeftKey, rect.left);
        WriteInt(settings, WindowSection, TopKey, rect.top);
        WriteInt(settings, WindowSection, WidthKey, rect.width);
        WriteInt(settings, WindowSection, HeightKey, rect.height);
    }
    WriteInt(settings, MainSection, AutorunKey, flags->autorun);
    WriteInt(settings, NetworkSection, AcceptLocalKey, flags->localOnly);
    WriteInt(settings, WindowSection, SplitterTopKey, manager->SplitterTop());
    WriteInt(settings, WindowSection, SplitterLeftKey, manager->SplitterLeft());
    int count = manager->MappedPortCount();
    // Only this many sections are read back. Sections of rows past the new count are left in the
    // file, but loading ignores them.
    WriteInt(settings, MainSection, PortsCountKey, count);
    WriteCatalogue(catalogue, settings, storage);
    for (int row = 0; row < count; ++row) {
        StoredPort stored = manager->MappedPortRow(row);
        char section[32];
        PortSection(row, section, sizeof section);
        settings->WriteText(section, PortNameKey, stored.name.c_str());
        settings->WriteText(section, PortNumberKey, stored.port.c_str());
        settings->WriteText(section, PortStatusKey, stored.status.c_str());
        settings->WriteText(section, PortServerKey, stored.server.c_str());
        // Each port row goes through the same keys LoadMappedPorts reads, with off flags and empty
        // texts written only over values already present.
        WritePortFlag(settings, section, PortFailoverKey, stored.failover);
        WriteKeptText(settings, section, PortServerUserKey, stored.serverUserName.c_str(), "");
        WritePortFlag(settings, section, PortProxyModeKey, stored.proxyMode);
        WritePortLogin(settings, section, stored, storage->Protection());
        WriteKeptText(settings, section, PortChoiceKey, stored.choice.c_str(), DefaultChoiceWord);
    }
    // Other parts of the manager write their keys last, after every section above.
    manager->SaveOtherSettings(settings);
}
