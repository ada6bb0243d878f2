/*
 * Runs one server's opening exchange as a step machine over the bytes the server sends back.
 * StartUpstreamHandshake picks the first step and appends the first bytes to send. FeedUpstream
 * appends each arrival to gathered and calls Advance while the current reader reports progress. A
 * reader returns 0 to wait for more bytes, moves on through SendNext, or ends through Fail, Finish
 * or RefuseTarget, each of which sets an outcome other than UpstreamMore. UpstreamEnded settles an
 * undecided exchange, and once the exchange is decided every call returns the stored outcome.
 */
#include "upstream_handshake.h"

#include "../shared/address_text.h"
#include "../shared/proxy_login.h"
#include "../shared/socks_codes.h"
#include "client_request.h"
#include "http_head.h"
#include "http_request.h"

// The greeting offers no authentication, and with a login user
// name/password too.
static const char SocksGreeting[] = {(char)Socks5Version, 1, (char)SocksNoAuthentication};
// With a login both methods are offered, so the server may pick either; ReadMethod takes
// user/password only when withLogin is set.
static const char SocksLoginGreeting[] = {(char)Socks5Version, 2, (char)SocksNoAuthentication,
                                          (char)SocksUserPassword};
static const char* const HttpReplyStart = "HTTP/";
// "HTTP/1.x NNN": the bytes of a status line up to its code.
static const size_t StatusLineStart = 12;

// The high byte comes first: port 443 gives 0x01 then 0xBB.
static std::string PortInNetworkOrder(int port) { return {(char)((port >> 8) & 0xFF), (char)(port & 0xFF)}; }

// After the version, command and reserved bytes comes the address: four bytes for a dotted IPv4
// host, otherwise the name cut to MostNameBytes with a length byte before it. For example, an
// 11-byte name adds SocksName, 11, the name, and then the two port bytes.
static std::string SocksConnectRequest(const std::string& host, int port) {
    std::string request = {(char)Socks5Version, (char)SocksConnect, 0x00};
    unsigned char address[4];
    if (ReadDottedAddress(host.c_str(), address)) {
        request += (char)SocksIpv4;
        request.append((const char*)address, sizeof address);
    } else {
        std::string name = host.substr(0, MostNameBytes);
        request += (char)SocksName;
        request += (char)name.size();
        request += name;
    }
    return request + PortInNetworkOrder(port);
}

// For host a.test and port 8080, the authority a.test:8080 fills both the request line and the
// Host header. The login line is added only with a login, and the final CRLF makes the empty line
// that ends the head.
static std::string HttpConnectRequest(const std::string& host, int port, int withLogin, const std::string& userName,
                                      const std::string& password) {
    std::string authority = host + ":" + std::to_string(port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (withLogin) request += BasicLoginHeader(userName, password) + "\r\n";
    return request + "\r\n";
}

// The SOCKS login and CONNECT requests are built here but sent later by ReadMethod and
// ReadLoginStatus. An HTTP tunnel sends its CONNECT at once, and an HTTP plain request sends
// nothing and only awaits the status.
UpstreamHandshake StartUpstreamHandshake(UpstreamType type, const LoginTexts& login, const std::string& host,
                                         int port, RequestKind kind, std::string* send) {
    UpstreamHandshake handshake;
    handshake.type = type;
    std::string userName = LoginText(login.userName), password = LoginText(login.password);
    handshake.withLogin = !userName.empty();
    if (type == UpstreamSocks) {
        handshake.step = AwaitingMethod;
        handshake.connectRequest = SocksConnectRequest(host, port);
        if (handshake.withLogin) {
            handshake.loginRequest = SocksLoginBytes(userName, password);
            send->append(SocksLoginGreeting, sizeof SocksLoginGreeting);
        } else {
            send->append(SocksGreeting, sizeof SocksGreeting);
        }
    } else if (kind == TunnelRequest) {
        handshake.step = AwaitingHttpReply;
        send->append(HttpConnectRequest(host, port, handshake.withLogin, userName, password));
    } else {
        handshake.step = AwaitingPlainStatus;
    }
    return handshake;
}

// Steps return 1 when they went on (to another step or to the end), 0 when
// they need more bytes.
static int Fail(UpstreamHandshake* handshake, ServerFailure failure) {
    handshake->failure = failure;
    handshake->outcome = UpstreamServerFailed;
    handshake->step = UpstreamFinished;
    return 1;
}

static int Finish(UpstreamHandshake* handshake, size_t consumed) {
    // The bytes past the reply become leftover before FeedUpstream empties gathered. With 50 bytes
    // gathered and 38 consumed, the last 12 are kept; a plain request passes 0 and keeps them all.
    handshake->leftover = handshake->gathered.substr(consumed);
    handshake->outcome = UpstreamDone;
    handshake->step = UpstreamFinished;
    return 1;
}

static int RefuseTarget(UpstreamHandshake* handshake) {
    handshake->target.type = handshake->type;
    handshake->target.reply = handshake->gathered;
    handshake->outcome = UpstreamTargetError;
    handshake->step = UpstreamFinished;
    return 1;
}

static ServerFailure LoginFailure(const UpstreamHandshake& handshake) {
    return handshake.withLogin ? ServerLoginRefused : ServerWantsLogin;
}

static unsigned char At(const UpstreamHandshake& handshake, size_t at) {
    return (unsigned char)handshake.gathered[at];
}

// "HTTP/1.x 200 ...": the status code, 0 when the line is not a status line.
static int ReadStatus(const std::string& head) {
    // Only the first line counts. For "HTTP/1.1 200 OK", byte 8 is a space, digits 9 to 11 give
    // 200, and byte 12 is a space. "HTTP/1.1 2000" fails at byte 12, a line ending right after the
    // code passes, and codes under 100 give 0.
    size_t lineEnd = head.find('\n');
    std::string line = head.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int minor = 0;
    if (line.size() < StatusLineStart || !ReadHttpVersion(line.substr(0, 8), &minor) || line[8] != ' ') return 0;
    if (line.size() > StatusLineStart && line[StatusLineStart] != ' ') return 0;
    int status = 0;
    for (size_t i = StatusLineStart - 3; i < StatusLineStart; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status >= 100 ? status : 0;
}

// Whether the bytes so far could begin an HTTP reply: "HTTP/", or its start.
static int BeginsAsHttp(const std::string& gathered) {
    std::string start = HttpReplyStart;
    // Only the bytes present are compared, so "HT" waits for more while "HX" fails at once.
    size_t known = gathered.size() < start.size() ? gathered.size() : start.size();
    return gathered.compare(0, known, start, 0, known) == 0;
}

static int ReadHttpReply(UpstreamHandshake* handshake) {
    const std::string& gathered = handshake->gathered;
    if (!BeginsAsHttp(gathered)) return Fail(handshake, ServerNotUnderstood);
    // An end of 0 means the head is not complete yet; without an end, reaching MostHeadBytes fails
    // rather than waiting on.
    size_t end = FindHeadEnd(gathered, &handshake->scanned);
    if (end > MostHeadBytes || (end == 0 && gathered.size() >= MostHeadBytes))
        return Fail(handshake, ServerNotUnderstood);
    if (end == 0) return 0;
    int status = ReadStatus(gathered.substr(0, end));
    if (status == 0) return Fail(handshake, ServerNotUnderstood);
    if (status >= 200 && status < 300) return Finish(handshake, end);
    // A 407 is a login failure whether or not a login was sent. A 401 is one only with a login;
    // otherwise it is a target error like any other non-2xx status.
    if (status == 407 || (status == 401 && handshake->withLogin)) return Fail(handshake, LoginFailure(*handshake));
    handshake->target.httpStatus = status;
    return RefuseTarget(handshake);
}

// The status line's start of the response to a plain request: its code
// decides, and every byte gathered is the client's.
static int ReadPlainStatus(UpstreamHandshake* handshake) {
    const std::string& gathered = handshake->gathered;
    if (!BeginsAsHttp(gathered)) return Fail(handshake, ServerNotUnderstood);
    // Only the first twelve bytes go to ReadStatus, so the byte after the code is not checked, and
    // a 401 here counts as done.
    if (gathered.size() < StatusLineStart) return 0;
    int status = ReadStatus(gathered.substr(0, StatusLineStart));
    if (status == 0) return Fail(handshake, ServerNotUnderstood);
    if (status == 407) return Fail(handshake, LoginFailure(*handshake));
    return Finish(handshake, 0);
}

static int SendNext(UpstreamHandshake* handshake, size_t consumed, UpstreamStep next, const std::string& bytes,
                    std::string* send) {
    send->append(bytes);
    handshake->gathered.erase(0, consumed);
    handshake->step = next;
    return 1;
}

static int ReadMethod(UpstreamHandshake* handshake, std::string* send) {
    if (handshake->gathered.size() < SocksShortReply) return 0;
    if (At(*handshake, 0) != Socks5Version) return Fail(handshake, ServerNotUnderstood);
    unsigned char method = At(*handshake, 1);
    if (method == SocksNoAuthentication)
        return SendNext(handshake, SocksShortReply, AwaitingConnectReply, handshake->connectRequest, send);
    if (method == SocksUserPassword && handshake->withLogin)
        return SendNext(handshake, SocksShortReply, AwaitingLoginStatus, handshake->loginRequest, send);
    if (method == SocksNoMethod) return Fail(handshake, LoginFailure(*handshake));
    return Fail(handshake, ServerNotUnderstood);  // a method that was not offered
}

static int ReadLoginStatus(UpstreamHandshake* handshake, std::string* send) {
    if (handshake->gathered.size() < SocksShortReply) return 0;
    if (At(*handshake, 1) != SocksLoginAccepted) return Fail(handshake, ServerLoginRefused);
    return SendNext(handshake, SocksShortReply, AwaitingConnectReply, handshake->connectRequest, send);
}

static int ReadConnectReply(UpstreamHandshake* handshake) {
    const std::string& gathered = handshake->gathered;
    if (gathered.size() < SocksShortReply) return 0;
    if (At(*handshake, 0) != Socks5Version) return Fail(handshake, ServerNotUnderstood);
    // A refusal is known from the code byte alone, so it is reported without waiting for the bound
    // address.
    if (At(*handshake, 1) != Socks5Succeeded) {
        handshake->target.socksCode = At(*handshake, 1);
        return RefuseTarget(handshake);
    }
    if (gathered.size() < Socks5AddressAt) return 0;
    size_t addressSize = 0;
    // The address length depends on the type byte at offset 3. It is fixed for IPv4 and IPv6; for
    // a name it is the length byte plus one, and that length byte has to arrive first.
    switch (At(*handshake, 3)) {
    case SocksIpv4: addressSize = Ipv4Bytes; break;
    case SocksIpv6: addressSize = Ipv6Bytes; break;
    case SocksName:
        if (gathered.size() < Socks5AddressAt + 1) return 0;
        addressSize = 1 + At(*handshake, Socks5AddressAt);
        break;
    default: return Fail(handshake, ServerNotUnderstood);
    }
    size_t size = Socks5AddressAt + addressSize + PortBytes;
    if (gathered.size() < size) return 0;
    return Finish(handshake, size);
}

static int Advance(UpstreamHandshake* handshake, std::string* send) {
    switch (handshake->step) {
    case AwaitingHttpReply: return ReadHttpReply(handshake);
    case AwaitingPlainStatus: return ReadPlainStatus(handshake);
    case AwaitingMethod: return ReadMethod(handshake, send);
    case AwaitingLoginStatus: return ReadLoginStatus(handshake, send);
    case AwaitingConnectReply: return ReadConnectReply(handshake);
    case UpstreamFinished: break;
    }
    return 0;
}

UpstreamOutcome FeedUpstream(UpstreamHandshake* handshake, const char* bytes, size_t length, std::string* send) {
    if (handshake->outcome != UpstreamMore) return handshake->outcome;
    handshake->gathered.append(bytes, length);
    // Steps repeat within one call, so a method reply and a connect reply arriving in one chunk
    // are both read before returning.
    while (handshake->outcome == UpstreamMore && Advance(handshake, send)) {
    }
    // leftover and target.reply were copied out already, so emptying gathered loses nothing they
    // need.
    if (handshake->outcome != UpstreamMore) handshake->gathered.clear();
    return handshake->outcome;
}

UpstreamOutcome UpstreamEnded(UpstreamHandshake* handshake) {
    if (handshake->outcome != UpstreamMore) return handshake->outcome;
    Fail(handshake, handshake->step == AwaitingLoginStatus ? ServerLoginRefused : ServerClosed);
    return handshake->outcome;
}
