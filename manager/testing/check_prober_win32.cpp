// Sockets first: the prober's header brings windows.h without them.
#include <winsock2.h>

#include "check_prober_win32.h"

#include <cstring>

#include "../../shared/address_text.h"
#include "../../shared/row_text.h"
#include "probe_replies_win32.h"
#include "probe_rules.h"

const long CheckNotices = FD_READ | FD_CONNECT | FD_CLOSE;
// A call that asks again at once with nothing started waits this long
// rather than spin.
const DWORD LeastCheckWait = 50;
// What one reception takes; the replies decide within their first bytes.
const int CheckReplyBytes = 4096;

static SOCKET SocketOf(const CheckSlot& slot) { return (SOCKET)slot.socket; }

static void Answer(std::vector<CheckAnswer>* answers, const ProxyServer& server, ProbeOutcome outcome, int delay) {
    answers->push_back(CheckAnswer{server, outcome == ProbeUndecided ? ProbeDead : outcome, delay});
}

// The slot's one answer; its socket closed and the slot free.
static void EndCheck(CheckSlot* slot, ProbeOutcome outcome, std::vector<CheckAnswer>* answers) {
    int delay = ExchangeHeardFrom(slot->exchange) ? (int)(slot->replyTick - slot->startTick) : -1;
    Answer(answers, slot->server, outcome, delay);
    closesocket(SocketOf(*slot));
    slot->busy = 0;
    slot->socket = 0;
    slot->exchange = ProbeExchange{};
    ResetEvent(slot->event);
}

// The server's IPv4 address and port, as a test's probe reads them (a
// dotted address in decimal, or a host name looked up here). 0 when it has
// none.
static int ServerAddress(const ProxyServer& server, sockaddr_in* to) {
    char text[RowTextSize];
    CopyText(text, sizeof text, server.address.c_str());
    int port = ProbePort(SplitHostPort(text));
    if (port == 0) return 0;
    std::memset(to, 0, sizeof *to);
    to->sin_family = AF_INET;
    to->sin_port = htons((u_short)port);
    unsigned char address[4];
    if (ReadDottedAddress(text, address)) {
        std::memcpy(&to->sin_addr, address, sizeof address);
        return 1;
    }
    const hostent* host = gethostbyname(text);
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 || host->h_addr_list == nullptr ||
        host->h_addr_list[0] == nullptr)
        return 0;
    std::memcpy(&to->sin_addr, host->h_addr_list[0], 4);
    return 1;
}

// Starts the server's probe in a free slot; a server without an address or
// whose connection fails at once is answered Dead here.
static void StartCheck(CheckSlot* slot, const ProxyServer& server, const CheckOrders& orders,
                       std::vector<CheckAnswer>* answers) {
    sockaddr_in to;
    if (!ServerAddress(server, &to)) {
        Answer(answers, server, ProbeDead, -1);
        return;
    }
    SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe == INVALID_SOCKET) {
        Answer(answers, server, ProbeDead, -1);
        return;
    }
    ResetEvent(slot->event);
    WSAEventSelect(probe, slot->event, CheckNotices);
    slot->busy = 1;
    slot->socket = (uintptr_t)probe;
    slot->server = server;
    slot->exchange = MakeExchange(server.type, server.login, orders.request);
    slot->startTick = (uint32_t)GetTickCount();
    slot->replyTick = slot->startTick;
    slot->deadline = (DWORD)orders.timeoutSeconds * 1000;
    if (connect(probe, (const sockaddr*)&to, sizeof to) == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK)
        EndCheck(slot, ProbeDead, answers);
}

static ProbeOutcome FeedCheck(void* probe, const unsigned char* bytes, size_t size, std::string* next) {
    CheckSlot* slot = (CheckSlot*)probe;
    return FeedTimedExchange(&slot->exchange, bytes, size, (uint32_t)GetTickCount(), &slot->replyTick, next);
}

// Reads what has arrived, sending the login when the server asks for it:
// what the replies decide, Undecided while more is to come or once the
// server closed (closed set).
static ProbeOutcome ReadReplies(CheckSlot* slot, char* buffer, int size, int* closed) {
    return ReadProbeReplies(SocketOf(*slot), buffer, size, FeedCheck, slot, closed);
}

// The slot's notices: its answer once they decide.
static void HandleNotices(CheckSlot* slot, char* buffer, int size, std::vector<CheckAnswer>* answers) {
    WSANETWORKEVENTS notices;
    if (WSAEnumNetworkEvents(SocketOf(*slot), slot->event, &notices) != 0) {
        ResetEvent(slot->event);
        return;
    }
    if (notices.lNetworkEvents & FD_CONNECT) {
        if (notices.iErrorCode[FD_CONNECT_BIT] != 0) {
            EndCheck(slot, ProbeDead, answers);
            return;
        }
        SendProbeBytes(SocketOf(*slot), slot->exchange.first);
    }
    int readFailed = (notices.lNetworkEvents & FD_READ) && notices.iErrorCode[FD_READ_BIT] != 0;
    int closed = (notices.lNetworkEvents & FD_CLOSE) != 0;
    if ((notices.lNetworkEvents & (FD_READ | FD_CLOSE)) && !readFailed) {
        ProbeOutcome outcome = ReadReplies(slot, buffer, size, &closed);
        if (outcome != ProbeUndecided) {
            EndCheck(slot, outcome, answers);
            return;
        }
    }
    if (readFailed || closed) EndCheck(slot, FinalOutcome(slot->exchange), answers);
}

static int FreeSlots(const CheckProber* prober) { return CheckSlotCount - BusyCheckSlots(prober); }

struct TradeCall {
    CheckProber* prober;
    const std::vector<CheckAnswer>* answers;
    int room;
    CheckOrders* orders;
};

static void Trade(void* argument) {
    TradeCall* call = (TradeCall*)argument;
    call->prober->window->TradeChecks(*call->answers, call->room, call->orders);
}

// Milliseconds until the window's next call or the first time-out of a
// busy slot, whichever comes first.
static DWORD WaitFor(const CheckProber* prober, DWORD windowWait) {
    DWORD wait = windowWait;
    DWORD now = GetTickCount();
    for (const CheckSlot& slot : prober->slots) {
        if (!slot.busy) continue;
        DWORD age = now - (DWORD)slot.startTick;
        DWORD left = age >= slot.deadline ? 0 : slot.deadline - age;
        if (left < wait) wait = left;
    }
    return wait;
}

static void TimeOutChecks(CheckProber* prober, std::vector<CheckAnswer>* answers) {
    DWORD now = GetTickCount();
    for (CheckSlot& slot : prober->slots)
        if (slot.busy && now - (DWORD)slot.startTick >= slot.deadline) EndCheck(&slot, FinalOutcome(slot.exchange), answers);
}

static DWORD WINAPI CheckThread(void* argument) {
    CheckProber* prober = (CheckProber*)argument;
    char buffer[CheckReplyBytes];
    std::vector<CheckAnswer> answers;
    while (!prober->stop) {
        CheckOrders orders;
        TradeCall call = {prober, &answers, FreeSlots(prober), &orders};
        if (!prober->calls->RunCall(Trade, &call)) break;
        answers.clear();
        size_t next = 0;
        for (CheckSlot& slot : prober->slots) {
            if (next == orders.servers.size() || prober->stop) break;
            if (!slot.busy) StartCheck(&slot, orders.servers[next++], orders, &answers);
        }
        // Answers at once go back at once.
        if (!answers.empty()) continue;
        DWORD windowWait = orders.wait;
        if (windowWait == 0 && orders.servers.empty()) windowWait = LeastCheckWait;
        // With every slot busy, only their answers can start a check.
        if (FreeSlots(prober) == 0) windowWait = INFINITE;
        HANDLE events[CheckSlotCount + 1];
        CheckSlot* waited[CheckSlotCount];
        DWORD count = 0;
        for (CheckSlot& slot : prober->slots) {
            if (!slot.busy) continue;
            waited[count] = &slot;
            events[count++] = slot.event;
        }
        events[count] = prober->wake;
        DWORD woken = WaitForMultipleObjects(count + 1, events, FALSE, WaitFor(prober, windowWait));
        if (prober->stop) break;
        if (woken < WAIT_OBJECT_0 + count) {
            for (DWORD i = woken - WAIT_OBJECT_0; i < count; ++i)
                if (waited[i]->busy && WaitForSingleObject(waited[i]->event, 0) == WAIT_OBJECT_0)
                    HandleNotices(waited[i], buffer, sizeof buffer, &answers);
        }
        TimeOutChecks(prober, &answers);
    }
    for (CheckSlot& slot : prober->slots) {
        if (slot.busy) closesocket(SocketOf(slot));
        slot.busy = 0;
    }
    return 0;
}

int StartCheckProber(CheckProber* prober, WindowCalls* calls, CheckWindow* window) {
    prober->calls = calls;
    prober->window = window;
    prober->stop = 0;
    prober->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (prober->wake == nullptr) return 0;
    for (CheckSlot& slot : prober->slots) {
        slot.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (slot.event == nullptr) return 0;
    }
    prober->thread = CreateThread(nullptr, 0, CheckThread, prober, 0, nullptr);
    return prober->thread != nullptr;
}

void WakeCheckProber(CheckProber* prober) {
    if (prober->wake != nullptr) SetEvent(prober->wake);
}

void AskCheckProberToStop(CheckProber* prober) {
    InterlockedExchange(&prober->stop, 1);
    WakeCheckProber(prober);
}

int WaitForCheckProber(CheckProber* prober, DWORD milliseconds) {
    if (prober->thread == nullptr) return 1;
    if (WaitForSingleObject(prober->thread, milliseconds) != WAIT_OBJECT_0) return 0;
    CloseHandle(prober->thread);
    prober->thread = nullptr;
    for (CheckSlot& slot : prober->slots) {
        if (slot.event != nullptr) CloseHandle(slot.event);
        slot.event = nullptr;
    }
    if (prober->wake != nullptr) CloseHandle(prober->wake);
    prober->wake = nullptr;
    return 1;
}

int BusyCheckSlots(const CheckProber* prober) {
    int busy = 0;
    for (const CheckSlot& slot : prober->slots) busy += slot.busy;
    return busy;
}
