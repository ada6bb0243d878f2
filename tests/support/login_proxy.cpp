/*
 * Runs the test login proxy. The constructor starts a thread running Serve, which polls for
 * connections until the stop event is set and hands each one to Answer. Answer runs the HTTP or
 * SOCKS exchange, then records the first request and keeps the socket open. Counters and the first
 * request are shared between that thread and the test thread under the critical section. The
 * destructor sets stop and joins the thread before closing the held sockets.
 */
#include "login_proxy.h"

#include "shared/base64.h"

const DWORD AcceptPollMs = 50;
const DWORD RequestWaitMs = 5000;
const DWORD BytePauseMs = 20;
// Caps the HTTP header read, so a client that never sends a blank line is read for at most 8192
// bytes.
const size_t MostHeaderBytes = 8192;

static const char HttpAccepted[] = "HTTP/1.1 200 Connection established\r\n\r\n";
static const char HttpLoginRequired[] =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
    "Content-Length: 0\r\n\r\n";
static const char HttpUnauthorized[] =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\nConnection: close\r\n\r\n";
static const char AuthorizationName[] = "proxy-authorization:";
static const char BasicScheme[] = "Basic ";

LoginProxy::LoginProxy(LoginProxyKind kind, const std::string& userName, const std::string& password,
                       const LoginProxyOptions& options)
    : kind(kind), userName(userName), password(password), options(options) {
    // The lock and the event must exist before the thread starts, since Serve checks stop at once.
    // The event is manual-reset, so it stays set for every later wait.
    InitializeCriticalSection(&lock);
    stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, Serve, this, 0, nullptr);
}

// Joining before closing the held sockets means Answer can no longer append to held while it is
// walked.
LoginProxy::~LoginProxy() {
    SetEvent(stop);
    if (thread != nullptr) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    for (SOCKET connection : held) closesocket(connection);
    CloseHandle(stop);
    DeleteCriticalSection(&lock);
}

int LoginProxy::Accepted() {
    EnterCriticalSection(&lock);
    int count = accepted;
    LeaveCriticalSection(&lock);
    return count;
}

int LoginProxy::LoggedIn() {
    EnterCriticalSection(&lock);
    int count = loggedIn;
    LeaveCriticalSection(&lock);
    return count;
}

std::string LoginProxy::Request() {
    EnterCriticalSection(&lock);
    std::string request = firstRequest;
    LeaveCriticalSection(&lock);
    return request;
}

// Takes the lock because LoggedIn reads the count from the test thread.
bool LoginProxy::CountLogin(bool right) {
    EnterCriticalSection(&lock);
    if (right) loggedIn += 1;
    LeaveCriticalSection(&lock);
    return right;
}

// In byte-by-byte mode each byte first waits BytePauseMs on stop, so a proxy that is ending stops
// mid-answer and returns false.
bool LoginProxy::Send(SOCKET connection, const std::string& bytes) {
    if (!options.byteByByte) return SendAll(connection, bytes);
    for (char c : bytes) {
        if (WaitForSingleObject(stop, BytePauseMs) == WAIT_OBJECT_0) return false;
        if (!SendAll(connection, std::string(1, c))) return false;
    }
    return true;
}

// Lowercases ASCII only, whatever the locale.
static char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// The value of the request's Proxy-Authorization header, "" for none.
static std::string AuthorizationValue(const std::string& request) {
    size_t start = 0;
    while (start < request.size()) {
        size_t end = request.find('\n', start);
        if (end == std::string::npos) end = request.size();
        std::string line = request.substr(start, end - start);
        // Drops a trailing carriage return, so CRLF and bare LF lines compare alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t nameSize = sizeof AuthorizationName - 1;
        bool named = line.size() >= nameSize;
        // Matches the line's start against the lowercase name including its colon, ignoring case.
        // The first matching line wins, and leading spaces of the value are skipped, so
        // "Proxy-Authorization:   Basic abc" gives "Basic abc".
        for (size_t i = 0; named && i < nameSize; ++i) named = Lower(line[i]) == AuthorizationName[i];
        if (named) {
            size_t value = line.find_first_not_of(' ', nameSize);
            return value == std::string::npos ? "" : line.substr(value);
        }
        start = end + 1;
    }
    return "";
}

bool LoginProxy::ServeHttp(SOCKET connection, std::string* request) {
    // Reads one byte at a time so nothing past the header is taken from the socket. It stops at a
    // blank line in LF or CRLF form, or at MostHeaderBytes.
    while (request->size() < MostHeaderBytes) {
        std::string byte = ReceiveBytes(connection, 1, RequestWaitMs);
        if (byte.empty()) return false;
        *request += byte;
        size_t size = request->size();
        if ((size >= 2 && request->compare(size - 2, 2, "\n\n") == 0) ||
            (size >= 4 && request->compare(size - 4, 4, "\r\n\r\n") == 0))
            break;
    }
    std::string value = AuthorizationValue(*request);
    std::string expected = BasicScheme + Base64Encode(userName + ":" + password);
    bool right = CountLogin(value == expected);
    // Without the option every refusal is 407. With it, only a request that carried the header
    // gets 401, and one with no header still gets 407.
    const char* refusal = options.wrongLoginUnauthorized && !value.empty() ? HttpUnauthorized : HttpLoginRequired;
    Send(connection, right ? HttpAccepted : refusal);
    return true;
}

// RFC 1928 method choice, then RFC 1929 user name/password.
bool LoginProxy::ServeSocks(SOCKET connection, std::string* request) {
    std::string greeting = ReceiveBytes(connection, 2, RequestWaitMs);
    *request += greeting;
    if (greeting.size() < 2) return false;
    // The greeting's second byte is the number of method bytes that follow.
    std::string methods = ReceiveBytes(connection, (unsigned char)greeting[1], RequestWaitMs);
    *request += methods;
    // Returns true because the request arrived, even though no login was tried.
    if (methods.find('\x02') == std::string::npos) {
        Send(connection, std::string("\x05\xff", 2));
        return true;
    }
    if (!Send(connection, std::string("\x05\x02", 2))) return false;
    std::string head = ReceiveBytes(connection, 2, RequestWaitMs);
    *request += head;
    if (head.size() < 2) return false;
    // The login part comes as version, name length, name, password length and password; the login
    // counts only with version 1 and both texts equal.
    std::string name = ReceiveBytes(connection, (unsigned char)head[1], RequestWaitMs);
    std::string secretSize = ReceiveBytes(connection, 1, RequestWaitMs);
    std::string secret = secretSize.empty() ? "" : ReceiveBytes(connection, (unsigned char)secretSize[0], RequestWaitMs);
    *request += name + secretSize + secret;
    // The delay waits on stop, so a proxy that is ending does not sit out the whole delay.
    if (WaitForSingleObject(stop, options.loginAnswerDelayMs) == WAIT_OBJECT_0) return false;
    bool right = CountLogin(head[0] == '\x01' && name == userName && secret == password);
    Send(connection, right ? std::string("\x01\x00", 2) : std::string("\x01\x01", 2));
    return true;
}

void LoginProxy::Answer(SOCKET connection) {
    std::string request;
    if (kind == HttpLoginProxy) ServeHttp(connection, &request);
    else ServeSocks(connection, &request);
    EnterCriticalSection(&lock);
    // Only the first connection's request is kept. Sockets are held, not closed, so clients see
    // their connection stay up until the proxy ends.
    if (accepted++ == 0) firstRequest = request;
    held.push_back(connection);
    LeaveCriticalSection(&lock);
}

DWORD WINAPI LoginProxy::Serve(void* argument) {
    LoginProxy* proxy = (LoginProxy*)argument;
    // Polls stop with no wait; Accept's AcceptPollMs limit lets the loop notice stop within that
    // time.
    while (WaitForSingleObject(proxy->stop, 0) == WAIT_TIMEOUT) {
        SOCKET connection = proxy->server.Accept(AcceptPollMs);
        if (connection != INVALID_SOCKET) proxy->Answer(connection);
    }
    return 0;
}
