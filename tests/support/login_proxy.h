// A proxy server on 127.0.0.1 that demands a login, as paid proxies do: an
// HTTP proxy that answers 407 unless the request carries the right
// "Proxy-Authorization: Basic" header, or a SOCKS 5 server that picks user
// name/password (RFC 1929) when offered and accepts only the right login
// (05 FF when it is not offered). A thread of its own takes each connection
// in turn, answers it and keeps it open until the proxy ends.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "loopback_sockets.h"

enum LoginProxyKind { HttpLoginProxy, SocksLoginProxy };

struct LoginProxyOptions {
    // How long the SOCKS server waits before its answer to the login.
    DWORD loginAnswerDelayMs = 0;
    // Each answer sent a byte at a time, a pause apart.
    bool byteByByte = false;
    // The HTTP proxy answers a wrong login with 401 Unauthorized (and no
    // login with 407), as tinyproxy does.
    bool wrongLoginUnauthorized = false;
};

class LoginProxy {
public:
    LoginProxy(LoginProxyKind kind, const std::string& userName, const std::string& password,
               const LoginProxyOptions& options = LoginProxyOptions());
    ~LoginProxy();
    LoginProxy(const LoginProxy&) = delete;
    LoginProxy& operator=(const LoginProxy&) = delete;

    std::string Address() const { return server.Address(); }
    // Connections taken so far.
    int Accepted();
    // Everything the first connection sent.
    std::string Request();
    // Connections whose login was right.
    int LoggedIn();

private:
    static DWORD WINAPI Serve(void* argument);
    void Answer(SOCKET connection);
    // The request bytes read; false when they did not come.
    bool ServeHttp(SOCKET connection, std::string* request);
    bool ServeSocks(SOCKET connection, std::string* request);
    bool Send(SOCKET connection, const std::string& bytes);
    // Counts a right login; returns whether it was.
    bool CountLogin(bool right);

    TestServer server;
    LoginProxyKind kind;
    std::string userName, password;
    LoginProxyOptions options;
    HANDLE stop;
    HANDLE thread;
    CRITICAL_SECTION lock;  // guards what the thread records
    int accepted = 0;
    int loggedIn = 0;
    std::string firstRequest;
    std::vector<SOCKET> held;
};
