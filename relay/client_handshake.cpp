/*
 * Reads a client's first bytes on a port and decides whether and how the client may go on: an HTTP
 * proxy request, SOCKS 5 with an optional RFC 1929 login, or SOCKS 4 and 4a. FeedClient appends
 * each read to gathered and runs Advance, a step machine. Each step consumes what it understands
 * and appends any reply to send. It then moves on, ends in HandshakeDone or HandshakeFailed, or
 * returns 0 to wait for more bytes. The admission from AdmitClient decides refusals and whether
 * the port's login is demanded, and the bytes after a finished request become leftover.
 */
#include "client_handshake.h"

#include <cstdio>

#include "client_replies.h"
#include "http_head.h"
#include "http_request.h"
#include "proxy_texts.h"
#include "../shared/socks_codes.h"

// Version, command, port and address of a SOCKS 4 request.
static const size_t Socks4RequestStart = 8;
static const char* const ProxyAuthenticateBasic = "Proxy-Authenticate: Basic realm=\"";

// Order matters: a local client is admitted even from a barred address. A remote client with no
// port login and no bar is refused only when some server has a login; for example (0,0,1,0) gives
// RefuseStranger.
ClientAdmission AdmitClient(int isLocal, int portHasLogin, int anyServerHasLogin, int addressBarred) {
    if (isLocal) return AdmitFreely;
    if (addressBarred) return RefuseBarred;
    if (portHasLogin) return AdmitWithLogin;
    return anyServerHasLogin ? RefuseStranger : AdmitFreely;
}

ClientHandshake StartClientHandshake(ClientAdmission admission, const LoginTexts& portLogin) {
    ClientHandshake handshake;
    handshake.admission = admission;
    handshake.userName = LoginText(portLogin.userName);
    handshake.password = LoginText(portLogin.password);
    return handshake;
}

static int TurnedAway(const ClientHandshake& handshake) {
    return handshake.admission == RefuseStranger || handshake.admission == RefuseBarred;
}

// Steps return 1 when they went on (to another step or to the end), 0 when
// they need more bytes.
static int Fail(ClientHandshake* handshake, ClientFailure failure, const std::string& reply, std::string* send) {
    send->append(reply);
    handshake->failure = failure;
    handshake->state = HandshakeFailed;
    // ClientFinished makes Advance return 0, and returning 1 lets FeedClient's loop see the failed
    // state and stop.
    handshake->step = ClientFinished;
    return 1;
}

static int Finish(ClientHandshake* handshake, size_t consumed) {
    // Only the request's bytes are dropped; what follows them becomes leftover in FeedClient.
    handshake->gathered.erase(0, consumed);
    handshake->state = HandshakeDone;
    handshake->step = ClientFinished;
    return 1;
}

static unsigned char At(const ClientHandshake& handshake, size_t at) { return (unsigned char)handshake.gathered[at]; }

static int DecideProtocol(ClientHandshake* handshake) {
    // Any first byte other than the two SOCKS versions is taken as the start of an HTTP request.
    if (handshake->gathered.empty()) return 0;
    unsigned char first = At(*handshake, 0);
    ClientRequest& request = handshake->request;
    if (first == Socks5Version) {
        request.protocol = ClientSocks5;
        handshake->step = ClientGreeting;
    } else if (first == Socks4Version) {
        request.protocol = ClientSocks4;
        handshake->step = ClientSocks4Request;
    } else {
        request.protocol = ClientHttp;
        handshake->step = ClientHttpHead;
    }
    return 1;
}

static int ReadHead(ClientHandshake* handshake, std::string* send) {
    std::string& gathered = handshake->gathered;
    // Empty lines before the request line are skipped (RFC 9112, 2.2).
    if (handshake->scanned == 0) {
        // Leading line ends are trimmed only before scanning for the head's end has begun.
        size_t first = gathered.find_first_not_of("\r\n");
        gathered.erase(0, first == std::string::npos ? gathered.size() : first);
    }
    size_t end = FindHeadEnd(gathered, &handshake->scanned);
    int minor = handshake->request.httpMinor;
    // The head is too large when its end lies past MostHeadBytes, or when no end has come within
    // that many bytes.
    if (end > MostHeadBytes || (end == 0 && gathered.size() >= MostHeadBytes))
        return Fail(handshake, ClientHeadTooLarge, HttpTextReply(minor, HttpHeadTooLarge, HeadTooLargeText, ""), send);
    if (end == 0) return 0;

    ClientRequest& request = handshake->request;
    ProxyAuthorization authorization;
    HttpRequestVerdict verdict = ReadHttpRequest(gathered.substr(0, end), &request, &authorization);
    // From here on, the replies use the HTTP version the client's request line gave.
    minor = request.httpMinor;
    // Refusals are checked after the head is parsed, so the refusal uses the client's HTTP
    // version. Because they come before the malformed checks, a refused client always gets the
    // refusal.
    if (TurnedAway(*handshake)) {
        const char* text = handshake->admission == RefuseBarred ? BarredText : StrangerRefusedText;
        return Fail(handshake, ClientTurnedAway, HttpTextReply(minor, HttpForbidden, text, ""), send);
    }
    if (verdict == HttpRequestMalformed)
        return Fail(handshake, ClientMalformed, HttpTextReply(minor, HttpBadRequest, BadRequestText, ""), send);
    if (verdict == HttpRequestOriginForm)
        return Fail(handshake, ClientOriginForm, HttpTextReply(minor, HttpBadRequest, OriginFormText, ""), send);
    if (handshake->admission == AdmitWithLogin &&
        !(authorization.given && IsRightBasicLogin(authorization.value, handshake->userName, handshake->password))) {
        std::string challenge = std::string(ProxyAuthenticateBasic) + PortLoginRealm + "\"";
        std::string reply = HttpTextReply(minor, HttpProxyLoginRequired, LoginRequiredText, challenge);
        return Fail(handshake, authorization.given ? ClientWrongLogin : ClientNoLogin, reply, send);
    }
    return Finish(handshake, end);
}

// The method the client's greeting offers that the port takes: user
// name/password where the port's login applies; else no authentication or,
// from a client that offers only a login (one set up with the port's login,
// which a client from this computer never needs), user name/password with
// any login taken. 0xFF when none.
static unsigned char PickMethod(const ClientHandshake& handshake, const std::string& methods) {
    bool noAuthentication = methods.find((char)SocksNoAuthentication) != std::string::npos;
    bool userPassword = methods.find((char)SocksUserPassword) != std::string::npos;
    if (handshake.admission == AdmitWithLogin) return userPassword ? SocksUserPassword : SocksNoMethod;
    if (noAuthentication) return SocksNoAuthentication;
    return userPassword ? SocksUserPassword : SocksNoMethod;
}

static int ReadGreeting(ClientHandshake* handshake, std::string* send) {
    const std::string& gathered = handshake->gathered;
    if (gathered.size() < 2) return 0;
    // The greeting is version, method count and the methods; for example 05 02 00 02 gives size 4.
    size_t size = 2 + At(*handshake, 1);
    if (gathered.size() < size) return 0;
    std::string noMethod = {(char)Socks5Version, (char)SocksNoMethod};
    // A refused client gets version 5 and no acceptable method, whatever it offered.
    if (TurnedAway(*handshake)) return Fail(handshake, ClientTurnedAway, noMethod, send);
    unsigned char method = PickMethod(*handshake, gathered.substr(2, size - 2));
    if (method == SocksNoMethod) {
        bool withLogin = handshake->admission == AdmitWithLogin;
        return Fail(handshake, withLogin ? ClientNoLogin : ClientUnsupported, noMethod, send);
    }
    send->append({(char)Socks5Version, (char)method});
    handshake->gathered.erase(0, size);
    // A login step comes between greeting and request only when user name/password was chosen.
    handshake->step = method == SocksUserPassword ? ClientLogin : ClientSocks5Request;
    return 1;
}

// RFC 1929: version 01, user name length and bytes, password length and bytes.
static int ReadLogin(ClientHandshake* handshake, std::string* send) {
    const std::string& gathered = handshake->gathered;
    if (gathered.size() < 2) return 0;
    size_t userSize = At(*handshake, 1);
    if (gathered.size() < 3 + userSize) return 0;
    size_t passwordSize = At(*handshake, 2 + userSize);
    // For example, user "ab" and password "xyz" arrive as 01 02 a b 03 x y z: userSize 2, the
    // password length at byte 4, and size 3+2+3=8.
    size_t size = 3 + userSize + passwordSize;
    if (gathered.size() < size) return 0;
    std::string wrong = {(char)SocksLoginVersion, (char)SocksLoginWrong};
    if (At(*handshake, 0) != SocksLoginVersion) return Fail(handshake, ClientMalformed, wrong, send);
    // Both compared in full, whatever the first says; any login is taken
    // where none applies.
    int rightUser = SameSecret(gathered.substr(2, userSize), handshake->userName);
    int rightPassword = SameSecret(gathered.substr(3 + userSize, passwordSize), handshake->password);
    bool applies = handshake->admission == AdmitWithLogin;
    if (applies && !(rightUser & rightPassword)) return Fail(handshake, ClientWrongLogin, wrong, send);
    // Where no login applies, the accepted reply follows any name and password.
    send->append({(char)SocksLoginVersion, (char)SocksLoginAccepted});
    handshake->gathered.erase(0, size);
    handshake->step = ClientSocks5Request;
    return 1;
}

static std::string DottedText(const unsigned char* address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return text;
}

static int ReadPort(const ClientHandshake& handshake, size_t at) { return At(handshake, at) * 256 + At(handshake, at + 1); }

static int ReadSocks5Request(ClientHandshake* handshake, std::string* send) {
    const std::string& gathered = handshake->gathered;
    if (gathered.size() < Socks5AddressAt) return 0;
    // The address type is read at byte 3; its kind fixes how long the rest of the request is.
    unsigned char type = At(*handshake, 3);
    size_t addressSize = 0, addressAt = Socks5AddressAt;
    if (type == SocksIpv4) {
        addressSize = Ipv4Bytes;
    } else if (type == SocksIpv6) {
        addressSize = Ipv6Bytes;
    } else if (type == SocksName) {
        if (gathered.size() < Socks5AddressAt + 1) return 0;
        // A name comes as a length byte followed by that many bytes.
        addressSize = At(*handshake, Socks5AddressAt);
        addressAt = Socks5AddressAt + 1;
    } else {
        // The request's length is unknown: answer at once.
        return Fail(handshake, ClientUnsupported, Socks5Reply(Socks5AddressNotSupported), send);
    }
    // For IPv4 this is addressAt plus 4 address bytes plus 2 port bytes.
    size_t size = addressAt + addressSize + PortBytes;
    if (gathered.size() < size) return 0;
    if (At(*handshake, 0) != Socks5Version)
        return Fail(handshake, ClientMalformed, Socks5Reply(Socks5GeneralFailure), send);
    if (At(*handshake, 1) != SocksConnect)
        return Fail(handshake, ClientUnsupported, Socks5Reply(Socks5CommandNotSupported), send);
    // IPv6 is refused only after the whole request has arrived, so the reply follows a complete
    // request.
    if (type == SocksIpv6) return Fail(handshake, ClientUnsupported, Socks5Reply(Socks5AddressNotSupported), send);
    ClientRequest& request = handshake->request;
    request.kind = TunnelRequest;
    request.host = type == SocksIpv4 ? DottedText((const unsigned char*)gathered.data() + addressAt)
                                     : gathered.substr(addressAt, addressSize);
    request.port = ReadPort(*handshake, addressAt + addressSize);
    if (!IsTargetHost(request.host) || request.port == 0)
        return Fail(handshake, ClientMalformed, Socks5Reply(Socks5GeneralFailure), send);
    return Finish(handshake, size);
}

// Where the NUL-ended text at from ends, just past its NUL: 0 while it has
// not come, and -1 when it is longer than MostNameBytes.
static long TextEnd(const std::string& gathered, size_t from) {
    size_t nul = gathered.find('\0', from);
    if (nul == std::string::npos) return gathered.size() - from > (size_t)MostNameBytes ? -1 : 0;
    return nul - from > (size_t)MostNameBytes ? -1 : (long)(nul + 1);
}

static int ReadSocks4Request(ClientHandshake* handshake, std::string* send) {
    const std::string& gathered = handshake->gathered;
    // The user id follows the fixed eight bytes and ends at a NUL.
    if (gathered.size() < Socks4RequestStart) return 0;
    std::string rejected = Socks4Reply(Socks4Rejected);
    long userEnd = TextEnd(gathered, Socks4RequestStart);
    if (userEnd < 0) return Fail(handshake, ClientMalformed, rejected, send);
    if (userEnd == 0) return 0;
    const unsigned char* address = (const unsigned char*)gathered.data() + 4;
    // A SOCKS 4a request gives 0.0.0.x with x nonzero, and the host name follows the user id as a
    // second NUL-ended text.
    bool named = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] != 0;
    long end = userEnd;
    if (named) {
        end = TextEnd(gathered, (size_t)userEnd);
        if (end < 0) return Fail(handshake, ClientMalformed, rejected, send);
        if (end == 0) return 0;
    }
    if (TurnedAway(*handshake)) return Fail(handshake, ClientTurnedAway, rejected, send);
    // SOCKS 4 carries no password, so a port that demands its login refuses it as having no login.
    if (handshake->admission == AdmitWithLogin) return Fail(handshake, ClientNoLogin, rejected, send);
    if (At(*handshake, 1) != SocksConnect) return Fail(handshake, ClientUnsupported, rejected, send);
    ClientRequest& request = handshake->request;
    request.kind = TunnelRequest;
    request.port = ReadPort(*handshake, 2);
    // The name runs from the end of the user id to just before its own NUL.
    request.host = named ? gathered.substr((size_t)userEnd, (size_t)end - (size_t)userEnd - 1) : DottedText(address);
    bool unspecified = !named && address[0] == 0 && address[1] == 0 && address[2] == 0;
    if (!IsTargetHost(request.host) || request.port == 0 || unspecified)
        return Fail(handshake, ClientMalformed, rejected, send);
    return Finish(handshake, (size_t)end);
}

static int Advance(ClientHandshake* handshake, std::string* send) {
    switch (handshake->step) {
    case ClientFirstByte: return DecideProtocol(handshake);
    case ClientHttpHead: return ReadHead(handshake, send);
    case ClientGreeting: return ReadGreeting(handshake, send);
    case ClientLogin: return ReadLogin(handshake, send);
    case ClientSocks5Request: return ReadSocks5Request(handshake, send);
    case ClientSocks4Request: return ReadSocks4Request(handshake, send);
    case ClientFinished: break;
    }
    return 0;
}

HandshakeState FeedClient(ClientHandshake* handshake, const char* bytes, size_t length, std::string* send) {
    // Once done or failed, the handshake ignores further bytes and reports the same state.
    if (handshake->state != HandshakeMore) return handshake->state;
    handshake->gathered.append(bytes, length);
    // Steps run in turn until one waits for bytes or the state ends, so a greeting and request
    // arriving in one read are both handled.
    while (handshake->state == HandshakeMore && Advance(handshake, send)) {
    }
    // The bytes past the request, such as data the client sent early, are handed on as leftover.
    if (handshake->state == HandshakeDone) handshake->leftover.swap(handshake->gathered);
    // After a failure the unread bytes are dropped.
    if (handshake->state != HandshakeMore) handshake->gathered.clear();
    return handshake->state;
}
