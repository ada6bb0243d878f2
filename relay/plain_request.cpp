/*
 * Builds the head of a plain request as it goes upstream. The target is in absolute form only for
 * an Http server, and a Basic login line is added only for an Http server whose setting has a user
 * name.
 */
#include "plain_request.h"

#include "../shared/proxy_login.h"
#include "http_request.h"

static const char* const LineEnd = "\r\n";

std::string UpstreamRequestHead(const ClientRequest& request, UpstreamType type, const LoginTexts& serverLogin) {
    std::string authority = TargetAuthority(request.host, request.port, HttpDefaultPort);
    std::string target = type == UpstreamHttp ? "http://" + authority + request.path : request.path;
    std::string head = request.method + " " + target + " HTTP/1." + std::to_string(request.httpMinor) + LineEnd;
    head += "Host: " + authority + LineEnd;
    for (const std::string& line : request.headerLines) head += line + LineEnd;
    head += std::string("Connection: close") + LineEnd;
    std::string userName = LoginText(serverLogin.userName);
    if (type == UpstreamHttp && !userName.empty())
        head += BasicLoginHeader(userName, LoginText(serverLogin.password)) + LineEnd;
    return head + LineEnd;
}
