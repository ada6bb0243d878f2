#include "relay_host_win32.h"

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "../../shared/number_text.h"
#include "../../shared/port_servers.h"
#include "../../shared/relay_statistics_win32.h"
#include "../../shared/row_text.h"

static const char* const RelayProgramName = "TessaronRelay.exe";
static const char* const ShellOpenVerb = "open";
const DWORD MonitorPeriodMs = 1000;

int WindowsRelayHost::OpenPortEvent(const char* eventName) {
    event = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, eventName);
    return event != nullptr;
}

void WindowsRelayHost::SetAndClosePortEvent() {
    if (event == nullptr) return;
    SetEvent(event);
    ClosePortEvent();
}

void WindowsRelayHost::ClosePortEvent() {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
}

std::string ManagerProgramFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return "";
    char* slash = std::strrchr(path, '\\');
    if (slash == nullptr) return "";
    slash[1] = 0;
    return path;
}

WindowsRelayHost::~WindowsRelayHost() {
    for (const LaunchedRelay& relay : launched) CloseHandle(relay.process);
}

static int HasEnded(HANDLE process) { return WaitForSingleObject(process, 0) != WAIT_TIMEOUT; }

void WindowsRelayHost::ForgetEndedRelays() {
    for (size_t i = 0; i < launched.size();) {
        if (!HasEnded(launched[i].process)) {
            ++i;
            continue;
        }
        CloseHandle(launched[i].process);
        launched.erase(launched.begin() + i);
    }
}

// The shell's "open" as ShellExecuteA does it; the process handle is kept so
// that the entry of a relay still starting up is not taken for a free one.
void WindowsRelayHost::StartRelay(const char* portText) {
    // Only by its full path: a bare name would be looked for in the current
    // folder, which is not the manager's to choose.
    std::string folder = ManagerProgramFolder();
    if (folder.empty()) return;
    std::string program = folder + RelayProgramName;
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;  // a failed launch shows no message
    info.lpVerb = ShellOpenVerb;
    info.lpFile = program.c_str();
    info.lpParameters = portText;
    info.nShow = SW_HIDE;
    ForgetEndedRelays();
    if (ShellExecuteExA(&info) && info.hProcess != nullptr)
        launched.push_back(LaunchedRelay{ReadNumber(portText), info.hProcess});
}

int WindowsRelayHost::RelayProcessLives(int port) {
    ForgetEndedRelays();
    for (const LaunchedRelay& relay : launched)
        if (relay.port == port) return 1;
    return 0;
}

int PortRelayRuns(const char* portText) {
    char name[KernelNameSize];
    PortEventName(portText, name);
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (event == nullptr) return 0;
    CloseHandle(event);
    return 1;
}

int WindowsRelayHost::RelayRuns(const char* portText) { return PortRelayRuns(portText); }

int ReadPortStatistics(const char* portText, FailoverCursor* cursor, PortReading* reading) {
    StatisticsView view;
    if (!OpenRelayStatistics(portText, &view)) return 0;
    int read = ReadRelayCounters(view.view, view.size, &reading->counters) &&
               ReadFailoverNews(view.view, view.size, cursor, &reading->news);
    CloseRelayStatistics(&view);
    reading->published = read;
    return read;
}

PortMonitorProbes SystemPortProbes() { return PortMonitorProbes{PortRelayRuns, ReadPortStatistics}; }

SharedPortTable* CreateSharedPortTable(HANDLE* mapping) {
    *mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, SharedTableSize, MainMappingName);
    if (*mapping == nullptr) return nullptr;
    // The whole size or nothing: a mapping of that name made smaller by
    // another program cannot be mapped at it, and the fail-over lists
    // written after the entries never go beyond the view.
    void* view = MapViewOfFile(*mapping, FILE_MAP_ALL_ACCESS, 0, 0, SharedTableSize);
    if (view == nullptr) {
        CloseHandle(*mapping);
        *mapping = nullptr;
        return nullptr;
    }
    SharedPortTable* table = (SharedPortTable*)view;
    WriteTableHeader(table);
    return table;
}

// Relays check every 500 ms that their manager lives: those of a manager
// that has just ended let go of a mapping not made as below within this
// time.
const int ServersMappingAttempts = 20;
const DWORD ServersMappingWaitMs = 100;

// The current user's TOKEN_USER; empty when it cannot be had.
static std::vector<char> CurrentTokenUser() {
    std::vector<char> user;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    CloseHandle(token);
    return user;
}

static PSID UserSid(const std::vector<char>& user) { return ((const TOKEN_USER*)user.data())->User.Sid; }

// "D:P(A;;GA;;;<the user's SID>)": all access for the user, none for anyone
// else, nothing inherited.
static std::string UserOnlyDescriptor(PSID user) {
    char* sidText = nullptr;
    if (!ConvertSidToStringSidA(user, &sidText)) return "";
    std::string descriptor = std::string("D:P(A;;GA;;;") + sidText + ")";
    LocalFree(sidText);
    return descriptor;
}

// Whether only the user may open the object: one entry, allowing, for the
// user. Such a mapping of the name is this user's (an earlier manager's,
// still held by its relays) and may be taken.
static int OpensOnlyToUser(HANDLE object, PSID user) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return 0;
    int only = 0;
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (dacl != nullptr && dacl->AceCount == 1 && GetAce(dacl, 0, (void**)&ace) &&
        ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE)
        only = EqualSid((PSID)&ace->SidStart, user) != 0;
    LocalFree(descriptor);
    return only;
}

static HANDLE CreateUserOnlyMapping(SECURITY_ATTRIBUTES* attributes, PSID user) {
    for (int attempt = 0; attempt < ServersMappingAttempts; ++attempt) {
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0,
                                            PortServersMappingSize, PortServersMappingName);
        if (mapping == nullptr) return nullptr;
        if (GetLastError() != ERROR_ALREADY_EXISTS || OpensOnlyToUser(mapping, user)) return mapping;
        CloseHandle(mapping);
        Sleep(ServersMappingWaitMs);
    }
    return nullptr;
}

void* CreatePortServersTable(HANDLE* mapping) {
    *mapping = nullptr;
    std::vector<char> user = CurrentTokenUser();
    if (user.empty()) return nullptr;
    std::string descriptor = UserOnlyDescriptor(UserSid(user));
    PSECURITY_DESCRIPTOR security = nullptr;
    if (descriptor.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorA(descriptor.c_str(), SDDL_REVISION_1, &security, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, security, FALSE};
    *mapping = CreateUserOnlyMapping(&attributes, UserSid(user));
    LocalFree(security);
    if (*mapping == nullptr) return nullptr;
    void* view = MapViewOfFile(*mapping, FILE_MAP_ALL_ACCESS, 0, 0, PortServersMappingSize);
    if (view == nullptr || !StartPortServersTable(view, PortServersMappingSize)) {
        if (view != nullptr) UnmapViewOfFile(view);
        CloseHandle(*mapping);
        *mapping = nullptr;
        return nullptr;
    }
    return view;
}

// One monitor pass, carried between the worker and the window thread: the
// rows' port texts as read, and what was found of each one's relay.
struct MonitorPass {
    MappedPortList* list;
    FailoverFollower* follower;
    std::vector<std::string> ports;
    std::vector<PortReading> readings;
};

// On the window thread: every row's port text.
static void ReadPorts(void* argument) {
    MonitorPass* pass = (MonitorPass*)argument;
    pass->ports.clear();
    for (const MappedPort& row : pass->list->rows) pass->ports.push_back(row.number);
}

// On the window thread: what was found, into the rows.
static void WriteReadings(void* argument) {
    MonitorPass* pass = (MonitorPass*)argument;
    ApplyPortReadings(pass->list, pass->ports, pass->readings, pass->follower);
}

void MonitorPortsOnce(PortMonitor* monitor) {
    MonitorPass pass;
    pass.list = monitor->list;
    pass.follower = monitor->follower;
    if (!monitor->calls->RunCall(ReadPorts, &pass) || pass.ports.empty()) return;
    KeepCursorsOf(&monitor->cursors, pass.ports);
    pass.readings.resize(pass.ports.size());
    for (size_t row = 0; row < pass.ports.size() && monitor->stop == 0; ++row) {
        const char* port = pass.ports[row].c_str();
        PortReading* reading = &pass.readings[row];
        reading->running = monitor->probes.relayRuns(port);
        if (reading->running) monitor->probes.readStatistics(port, CursorOfPort(&monitor->cursors, port), reading);
    }
    if (monitor->stop == 0) monitor->calls->RunCall(WriteReadings, &pass);
}

static DWORD WINAPI PortMonitorThread(LPVOID argument) {
    PortMonitor* monitor = (PortMonitor*)argument;
    while (monitor->stop == 0) {
        MonitorPortsOnce(monitor);
        WaitForSingleObject(monitor->stopped, MonitorPeriodMs);
    }
    return 0;
}

void StartPortMonitor(PortMonitor* monitor, WindowCalls* calls, MappedPortList* list, PortMonitorProbes probes,
                      FailoverFollower* follower) {
    monitor->calls = calls;
    monitor->list = list;
    monitor->probes = probes;
    monitor->follower = follower;
    monitor->stop = 0;
    monitor->stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    monitor->thread = monitor->stopped != nullptr ? CreateThread(nullptr, 0, PortMonitorThread, monitor, 0, nullptr)
                                                  : nullptr;
}

void AskPortMonitorToStop(PortMonitor* monitor) {
    InterlockedExchange(&monitor->stop, 1);
    if (monitor->stopped != nullptr) SetEvent(monitor->stopped);
}

int WaitForPortMonitor(PortMonitor* monitor, DWORD milliseconds) {
    if (monitor->thread == nullptr) return 1;
    if (WaitForSingleObject(monitor->thread, milliseconds) != WAIT_OBJECT_0) return 0;
    CloseHandle(monitor->thread);
    CloseHandle(monitor->stopped);
    monitor->thread = nullptr;
    monitor->stopped = nullptr;
    return 1;
}
