#include "proxy_connection_win32.h"

#include <cstring>
#include <new>

#include "../shared/address_text.h"
#include "../shared/relay_statistics.h"
#include "client_replies.h"
#include "connection_slots_win32.h"
#include "plain_request.h"
#include "relay_state_win32.h"
#include "socket_waiting_win32.h"
#include "upstream_attempts_win32.h"

static const u_long LoopbackAddress = 0x7F000001;  // 127.0.0.1

// A handshake's bytes are read in pieces of this size: no chunk is taken
// before the way is open.
static const int HandshakeReadBytes = 4096;

// Reads left to a refused client before its socket is closed, so that its
// unread bytes do not turn the close into a reset that loses the reply.
static const int DrainReads = 16;

static void WipeText(std::string* text) {
    if (!text->empty()) SecureZeroMemory(&(*text)[0], text->size());
    text->clear();
}

void FreeProxyExchange(ProxyExchange* proxy) {
    if (proxy == nullptr) return;
    ReleaseServersSetting(proxy->servers);
    WipeText(&proxy->client.password);
    WipeText(&proxy->upstream.loginRequest);
    delete proxy;
}

static ProxyExchange* SlotProxy(int i) { return Connections[i].proxy; }

// The setting of a server of the route (found by its address).
static const SharedServer* RouteServerSetting(const ProxyExchange* proxy, const char* address) {
    const PortServers* setting = &proxy->servers->setting;
    for (int k = 0; k < setting->count && k < RouteServerCount; ++k) {
        if (SameAddress(setting->servers[k].address, address)) return &setting->servers[k];
    }
    return nullptr;
}

static int AnyRouteServerHasLogin(const ProxyExchange* proxy, const UpstreamRoute* route) {
    for (int k = 0; k < route->count; ++k) {
        const SharedServer* server = RouteServerSetting(proxy, route->servers[k]);
        if (server != nullptr && HasSharedLogin(&server->login)) return 1;
    }
    return 0;
}

// Sends all the bytes now; a reply is small and the socket's buffer empty,
// so a send that cannot take it whole counts as a failure.
static int SendWhole(SOCKET s, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        int taken = send(s, bytes.data() + sent, (int)(bytes.size() - sent), 0);
        if (taken <= 0) return 0;
        sent += (size_t)taken;
    }
    return 1;
}

// Sends the client its last reply and ends the connection gently: its
// sending side shut down and its unread bytes taken, so that the close is
// not a reset that could lose the reply.
static void EndWithReply(int i, const std::string& reply) {
    SOCKET client = SideSocket(&Connections[i], ClientSide);
    if (SendWhole(client, reply)) {
        shutdown(client, SD_SEND);
        char buffer[HandshakeReadBytes];
        for (int k = 0; k < DrainReads && recv(client, buffer, sizeof buffer, 0) > 0; ++k) {
        }
    }
    CloseConnection(i);
}

int BeginClientHandshake(int i, u_long clientAddress) {
    RelayConnection* slot = &Connections[i];
    ServersSetting* servers = TakeProxySetting(&slot->record.route);
    if (servers == nullptr) return 0;
    ProxyExchange* proxy = new (std::nothrow) ProxyExchange();
    if (proxy == nullptr) {
        ReleaseServersSetting(servers);
        CloseConnection(i);
        return 1;
    }
    proxy->servers = servers;
    slot->proxy = proxy;
    slot->record.proxyMode = 1;
    proxy->clientAddress = clientAddress;
    proxy->lastFailure = ServerNoneSet;
    RelayTicks now = GetTickCount();
    EnterCriticalSection(&Relay.loginLock);
    int barred = IsAddressBarred(&Relay.loginFailures, clientAddress, now);
    LeaveCriticalSection(&Relay.loginLock);
    ClientAdmission admission =
        AdmitClient(clientAddress == htonl(LoopbackAddress), HasSharedLogin(&servers->setting.portLogin),
                    AnyRouteServerHasLogin(proxy, &slot->record.route), barred);
    LoginTexts portLogin = {servers->setting.portLogin.userName, servers->setting.portLogin.password};
    proxy->client = StartClientHandshake(admission, portLogin);
    EnterPhase(&slot->record, PhaseClientHandshake);
    slot->record.handshakeStartedAt = now;
    SOCKET client = SideSocket(slot, ClientSide);
    if (!WatchSocket(i, client, SideInterest(PhaseClientHandshake, ClientSide))) CloseConnection(i);
    return 1;
}

// The client's request is read: the route's servers start. The client's
// end, when it came with the request (closeReported, reset), is kept for
// the servers.
static void ClientRequestRead(int i, int closeReported, int reset) {
    RelayConnection* slot = &Connections[i];
    ProxyExchange* proxy = slot->proxy;
    ClientRequest* request = &proxy->client.request;
    if (!TakeClientRequest(&slot->record) ||
        (closeReported && FollowEarlyClientClose(&slot->record, reset, 0) == VerdictClose)) {
        CloseConnection(i);
        return;
    }
    if (request->kind == PlainRequest) {
        proxy->body = request->body;
        const std::string& leftover = proxy->client.leftover;
        size_t taken = TakeBody(&proxy->body, leftover.data(), leftover.size());
        proxy->bodyStart = leftover.substr(0, taken);
        proxy->meteredClient = 1;
    }
    // The host is known now: the port's choice orders the route for it.
    ChooseProxyRoute(&slot->record.route, &slot->record.choice, &proxy->servers->setting, request->host.c_str());
    if (!WatchSocket(i, SideSocket(slot, ClientSide), SideInterest(PhaseUpstreamConnecting, ClientSide))) {
        CloseConnection(i);
        return;
    }
    StartUpstream(i);
}

void ClientHandshakeEvents(int i, const WSANETWORKEVENTS* events) {
    if ((events->lNetworkEvents & (FD_READ | FD_CLOSE)) == 0) return;
    ProxyExchange* proxy = SlotProxy(i);
    SOCKET client = SideSocket(&Connections[i], ClientSide);
    char buffer[HandshakeReadBytes];
    for (;;) {
        int got = recv(client, buffer, sizeof buffer, 0);
        if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return;
        if (got <= 0) {
            // The client ended or failed before its request was whole.
            CloseConnection(i);
            return;
        }
        std::string reply;
        HandshakeState state = FeedClient(&proxy->client, buffer, (size_t)got, &reply);
        if (state == HandshakeFailed) {
            if (proxy->client.failure == ClientWrongLogin) {
                EnterCriticalSection(&Relay.loginLock);
                CountWrongLogin(&Relay.loginFailures, proxy->clientAddress, GetTickCount());
                LeaveCriticalSection(&Relay.loginLock);
            }
            EndWithReply(i, reply);
            return;
        }
        if (!reply.empty() && !SendWhole(client, reply)) {
            CloseConnection(i);
            return;
        }
        if (state == HandshakeDone) {
            ClientRequestRead(i, (events->lNetworkEvents & FD_CLOSE) != 0, events->iErrorCode[FD_CLOSE_BIT] != 0);
            return;
        }
    }
}

void NoteServerFailure(int i, ServerFailure reason) {
    ProxyExchange* proxy = SlotProxy(i);
    if (proxy != nullptr) proxy->lastFailure = reason;
}

void NoServerLeft(int i) {
    ProxyExchange* proxy = SlotProxy(i);
    if (proxy == nullptr || Connections[i].record.phase == PhaseClientHandshake) {
        CloseConnection(i);
        return;
    }
    EndWithReply(i, ServerFailureReply(proxy->client.request, proxy->lastFailure));
}

// The server failed in its handshake: the next server of the route, or the
// client is told why.
static void UpstreamFailed(int i, ServerFailure reason) {
    RelayConnectionRecord* record = &Connections[i].record;
    ProxyExchange* proxy = SlotProxy(i);
    // The client ended while the server held its request: the server's
    // close ends the exchange, as a relayed end does; it is no failure.
    if (reason == ServerClosed && IsServerCloseAnEnd(record)) {
        CloseConnection(i);
        return;
    }
    NoteServerFailure(i, reason);
    const char* address = record->route.servers[record->route.winner];
    if (reason == ServerLoginRefused) {
        const SharedServer* server = RouteServerSetting(proxy, address);
        EnterCriticalSection(&Relay.reportLock);
        ReportLoginRefused(Relay.statistics, address, server != nullptr ? server->login.userName : "");
        LeaveCriticalSection(&Relay.reportLock);
    }
    if (CanMove(&record->route)) {
        ConnectedServerGone(i);
    } else {
        CountFailedAttempt(Relay.statistics);
        NoServerLeft(i);
    }
}

// Whether the client's body still flows while the server is asked.
static int BodyStillToCome(const ProxyExchange* proxy) {
    return proxy->meteredClient && proxy->body.state == BodyMore;
}

int BeginUpstreamHandshake(int i) {
    RelayConnection* slot = &Connections[i];
    RelayConnectionRecord* record = &slot->record;
    ProxyExchange* proxy = slot->proxy;
    const ClientRequest& request = proxy->client.request;
    const SharedServer* server = RouteServerSetting(proxy, record->route.servers[record->route.winner]);
    UpstreamType type = server != nullptr && server->protocol == ServerProtocolSocks ? UpstreamSocks : UpstreamHttp;
    LoginTexts login = {"", ""};
    if (server != nullptr) login = {server->login.userName, server->login.password};
    std::string first;
    proxy->upstream = StartUpstreamHandshake(type, login, request.host, request.port, request.kind, &first);
    // A plain request through an Http server goes as it is, with the
    // server's login: its response's status tells how the server took it.
    if (request.kind == PlainRequest && type == UpstreamHttp)
        first += UpstreamRequestHead(request, type, login) + proxy->bodyStart;
    record->handshakeStartedAt = GetTickCount();
    unsigned use = slot->use;
    if (!SendWhole(SideSocket(slot, UpstreamSide), first)) {
        UpstreamFailed(i, ServerClosed);
        return 0;
    }
    if (request.kind == PlainRequest && type == UpstreamHttp) {
        record->requestInHandshake = 1;
        // The rest of the body follows as the client sends it, and the
        // client's end, once seen, after the body.
        if (BodyStillToCome(proxy) && !WatchSocket(i, SideSocket(slot, ClientSide), WantsRead | WantsClose)) {
            CloseConnection(i);
            return 0;
        }
        if (record->sides[ClientSide].chunk.sourceClosing && !MeteredClientStep(i)) return 0;
    }
    return slot->inUse && slot->use == use;
}

// Puts bytes in a chunk, to be sent before anything read later; 0 when no
// buffer can be had or they do not fit.
static int FillChunk(RelayChunk* chunk, const std::string& bytes) {
    chunk->sent = 0;
    chunk->length = 0;
    if (bytes.empty()) return 1;
    if (bytes.size() > (size_t)ChunkSize) return 0;
    if (chunk->bytes == nullptr) chunk->bytes = TakeChunkBytes();
    if (chunk->bytes == nullptr) return 0;
    std::memcpy(chunk->bytes, bytes.data(), bytes.size());
    chunk->length = (int)bytes.size();
    return 1;
}

// The way is open, or the server's reply to a refused target is to be
// passed on as it comes: the connection stays on this server, the bytes
// for each side wait in its chunks, and both sides report everything. A
// server whose close was reported with its reply (serverClosing) is read
// to its end: its close is not reported again.
static int StartRelaying(int i, const std::string& toClient, const std::string& toServer, int serverClosing) {
    RelayConnection* slot = &Connections[i];
    RelayConnectionRecord* record = &slot->record;
    StayAndReport(i);
    RelayChunk* up = &record->sides[ClientSide].chunk;
    RelayChunk* down = &record->sides[UpstreamSide].chunk;
    down->receivedAny = 1;
    if (serverClosing) down->sourceClosing = 1;
    if (!FillChunk(down, toClient) || !FillChunk(up, toServer) || !EnterPhase(record, PhaseRelaying) ||
        !WatchSocket(i, SideSocket(slot, ClientSide), SideInterest(PhaseRelaying, ClientSide)) ||
        !WatchSocket(i, SideSocket(slot, UpstreamSide), SideInterest(PhaseRelaying, UpstreamSide))) {
        CloseConnection(i);
        return 0;
    }
    return 1;
}

// What follows the server's answer (its close reported with it: serverClosing).
static int FollowUpstreamOutcome(int i, UpstreamOutcome outcome, int serverClosing) {
    ProxyExchange* proxy = SlotProxy(i);
    UpstreamHandshake* upstream = &proxy->upstream;
    const ClientRequest& request = proxy->client.request;
    if (outcome == UpstreamMore) return 0;
    if (outcome == UpstreamServerFailed) {
        UpstreamFailed(i, upstream->failure);
        return 0;
    }
    if (outcome == UpstreamTargetError) {
        // The target's refusal, not the server's failure: the connection
        // stays where it is and the client hears it.
        std::string reply = TargetErrorReply(request, upstream->target);
        if (request.protocol == ClientHttp && upstream->target.type == UpstreamHttp) {
            // The server's reply, and whatever else it sends until it closes.
            proxy->meteredClient = 1;
            proxy->body = NoBodyFraming();
            return StartRelaying(i, reply, "", serverClosing);
        }
        StayAndReport(i);
        EndWithReply(i, reply);
        return 0;
    }
    std::string toServer;
    if (request.kind == TunnelRequest) {
        toServer = proxy->client.leftover;
    } else if (upstream->type == UpstreamSocks) {
        toServer = UpstreamRequestHead(request, UpstreamSocks, LoginTexts{"", ""}) + proxy->bodyStart;
    }
    return StartRelaying(i, TunnelReadyReply(request) + upstream->leftover, toServer, serverClosing);
}

int UpstreamHandshakeEvents(int i, const WSANETWORKEVENTS* events) {
    RelayConnection* slot = &Connections[i];
    ProxyExchange* proxy = slot->proxy;
    unsigned use = slot->use;
    long happened = events->lNetworkEvents;
    if ((happened & FD_WRITE) && BodyStillToCome(proxy)) {
        if (!MeteredClientStep(i) || !slot->inUse || slot->use != use) return 0;
    }
    if ((happened & (FD_READ | FD_CLOSE)) == 0) return 0;
    SOCKET server = SideSocket(slot, UpstreamSide);
    char buffer[HandshakeReadBytes];
    UpstreamOutcome outcome = UpstreamMore;
    while (outcome == UpstreamMore) {
        int got = recv(server, buffer, sizeof buffer, 0);
        if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) break;
        if (got <= 0) {
            outcome = UpstreamEnded(&proxy->upstream);
            break;
        }
        std::string next;
        outcome = FeedUpstream(&proxy->upstream, buffer, (size_t)got, &next);
        if (!next.empty() && !SendWhole(server, next)) outcome = UpstreamEnded(&proxy->upstream);
    }
    if (outcome == UpstreamMore && (happened & FD_CLOSE) && events->iErrorCode[FD_CLOSE_BIT] != 0)
        outcome = UpstreamEnded(&proxy->upstream);
    return FollowUpstreamOutcome(i, outcome, (happened & FD_CLOSE) != 0);
}

int IsMeteredClient(int i) {
    ProxyExchange* proxy = SlotProxy(i);
    return proxy != nullptr && proxy->meteredClient;
}

int MeteredClientStep(int i) {
    RelayConnection* slot = &Connections[i];
    ProxyExchange* proxy = slot->proxy;
    RelayChunk* chunk = &slot->record.sides[ClientSide].chunk;
    SOCKET client = SideSocket(slot, ClientSide);
    SOCKET server = SideSocket(slot, UpstreamSide);
    for (;;) {
        while (chunk->sent < chunk->length) {
            int taken = send(server, chunk->bytes + chunk->sent, chunk->length - chunk->sent, 0);
            if (taken == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 1;
            if (taken <= 0) {
                CloseConnection(i);
                return 0;
            }
            chunk->sent += taken;
            chunk->carried += (uint32_t)taken;
            CountCarried(Relay.statistics, (uint32_t)taken, 0);
        }
        chunk->sent = 0;
        chunk->length = 0;
        if (proxy->body.state != BodyMore) {
            // The body has gone: later bytes of the client are never read,
            // but its end goes on, so that a server waiting for it closes.
            ReleaseChunkBytes(chunk);
            if (chunk->sourceClosing && !chunk->ended) {
                shutdown(server, SD_SEND);
                chunk->ended = 1;
                if (slot->record.sides[UpstreamSide].chunk.ended) {
                    CloseConnection(i);
                    return 0;
                }
            }
            return 1;
        }
        if (chunk->bytes == nullptr) chunk->bytes = TakeChunkBytes();
        if (chunk->bytes == nullptr) {
            CloseConnection(i);
            return 0;
        }
        int got = recv(client, chunk->bytes, ChunkSize, 0);
        if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 1;
        if (got <= 0) {
            // The client ended before its body did.
            CloseConnection(i);
            return 0;
        }
        chunk->length = (int)TakeBody(&proxy->body, chunk->bytes, (size_t)got);
        // Body bytes beyond those read with the head are never sent again.
        if (chunk->length > 0) StayAndReport(i);
    }
}

void NoteChoiceOfSlot(int i, ChoiceMoment moment) {
    RelayConnection* slot = &Connections[i];
    ProxyExchange* proxy = slot->proxy;
    const PortServers* setting = proxy != nullptr ? &proxy->servers->setting : nullptr;
    const char* host = proxy != nullptr ? proxy->client.request.host.c_str() : nullptr;
    NoteConnectionChoice(&slot->record, setting, host, moment);
}

void HandshakeTimedOut(int i) {
    if (Connections[i].record.phase == PhaseClientHandshake) {
        CloseConnection(i);
        return;
    }
    UpstreamFailed(i, ServerNoAnswer);
}
