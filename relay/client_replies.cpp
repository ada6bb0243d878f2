/*
 * Builds the bytes a proxy-mode port writes back to its client, in the protocol that
 * request.protocol names. HTTP replies are made by HttpTextReply. SOCKS 5 and SOCKS 4 replies are
 * fixed byte arrays that carry the code in their second byte. TunnelReadyReply, ServerFailureReply
 * and TargetErrorReply each switch on the protocol and return an empty string for ClientUndecided,
 * so the caller then has nothing to send.
 */
#include "client_replies.h"

#include "proxy_texts.h"

static const char* const ConnectionEstablished = "200 Connection established";

static std::string StatusLine(int minor, const char* status) {
    return "HTTP/1." + std::to_string(minor) + " " + status + "\r\n";
}

// The body ends in a newline that Content-Length counts: text "Bad" gives a 4-byte body and
// "Content-Length: 4". The empty line after Connection: close ends the head before the body.
std::string HttpTextReply(int minor, const char* status, const char* text, const std::string& extraLine) {
    std::string body = std::string(text) + "\n";
    std::string reply = StatusLine(minor, status);
    reply += "Content-Type: text/plain\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!extraLine.empty()) reply += extraLine + "\r\n";
    reply += "Connection: close\r\n\r\n";
    return reply + body;
}

std::string Socks5Reply(unsigned char code) {
    // Ten bytes: version, code, reserved 00, ATYP 01, then four address bytes and two port bytes,
    // all zero. The cast lets the non-constant code sit in a braced char list without narrowing.
    const char reply[] = {0x05, (char)code, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    return std::string(reply, sizeof reply);
}

std::string Socks4Reply(unsigned char code) {
    // Eight bytes: version 00, the code, then two port bytes and four address bytes, all zero.
    const char reply[] = {0x00, (char)code, 0, 0, 0, 0, 0, 0};
    return std::string(reply, sizeof reply);
}

std::string TunnelReadyReply(const ClientRequest& request) {
    // A plain request gets no reply here; the upstream server's own answer goes back instead.
    if (request.kind != TunnelRequest) return "";
    switch (request.protocol) {
    // The empty line right after the status line ends the head, so no header is sent and tunnel
    // bytes may follow at once.
    case ClientHttp: return StatusLine(request.httpMinor, ConnectionEstablished) + "\r\n";
    case ClientSocks5: return Socks5Reply(Socks5Succeeded);
    case ClientSocks4: return Socks4Reply(Socks4Granted);
    case ClientUndecided: break;
    }
    return "";
}

static unsigned char Socks5FailureCode(ServerFailure reason) {
    switch (reason) {
    case ServerNoAnswer:
    case ServerNameNotFound: return Socks5HostUnreachable;
    case ServerRefused: return Socks5ConnectionRefused;
    default: return Socks5GeneralFailure;
    }
}

std::string ServerFailureReply(const ClientRequest& request, ServerFailure reason) {
    switch (request.protocol) {
    case ClientHttp: {
        // A reason outside 0 to ServerFailureCount-1 is shown as ServerNotUnderstood, so
        // ServerFailureTexts is only indexed within its range.
        int index = reason >= 0 && reason < ServerFailureCount ? reason : ServerNotUnderstood;
        return HttpTextReply(request.httpMinor, HttpBadGateway, ServerFailureTexts[index], "");
    }
    case ClientSocks5: return Socks5Reply(Socks5FailureCode(reason));
    case ClientSocks4: return Socks4Reply(Socks4Rejected);
    case ClientUndecided: break;
    }
    return "";
}

static std::string SocksTargetToHttp(int minor, int code) {
    const char* status = code == Socks5NotAllowed  ? HttpForbidden
                         : code == Socks5TtlExpired ? HttpGatewayTimeout
                                                    : HttpBadGateway;
    // A code outside 1 to SocksTargetTextCount-1, 0 included, takes the text at index 0.
    const char* text = code >= 1 && code < SocksTargetTextCount ? SocksTargetTexts[code] : SocksTargetTexts[0];
    return HttpTextReply(minor, status, text, "");
}

static unsigned char HttpTargetToSocks5(int status) {
    switch (status) {
    case 401:
    case 403: return Socks5NotAllowed;
    case 404:
    case 500:
    case 502:
    case 503: return Socks5HostUnreachable;
    case 504: return Socks5TtlExpired;
    default: return Socks5GeneralFailure;
    }
}

std::string TargetErrorReply(const ClientRequest& request, const TargetError& error) {
    bool socks = error.type == UpstreamSocks;
    switch (request.protocol) {
    // An Http server's reply to an HTTP client is error.reply exactly as it came.
    case ClientHttp: return socks ? SocksTargetToHttp(request.httpMinor, error.socksCode) : error.reply;
    case ClientSocks5: {
        unsigned char code = socks ? (unsigned char)error.socksCode : HttpTargetToSocks5(error.httpStatus);
        // A Socks server code equal to Socks5Succeeded would read as success to the client, so it
        // is sent as general failure instead.
        return Socks5Reply(code == Socks5Succeeded ? Socks5GeneralFailure : code);
    }
    case ClientSocks4: return Socks4Reply(Socks4Rejected);
    case ClientUndecided: break;
    }
    return "";
}
