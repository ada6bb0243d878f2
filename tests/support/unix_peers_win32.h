// Unix programs as peers of a Windows test under wine: Debian's tinyproxy
// (an HTTP proxy) and microsocks (a SOCKS 5 server), with and without a
// login, and curl as a client of HTTP and SOCKS proxies. Wine starts a Unix
// program from CreateProcess on its "Z:\" path but gives no process handle,
// so each program runs under a small shell script in a folder of its own
// under /tmp, which tells the test through files: a proxy's script keeps it
// running while the test's "alive" file exists and its heartbeat stays
// fresh (a test that dies takes its proxies with it within 20 s), and
// curl's script writes curl's exit code last.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

const char* const TinyproxyProgram = "/usr/bin/tinyproxy";
const char* const MicrosocksProgram = "/usr/bin/microsocks";
const char* const CurlProgram = "/usr/bin/curl";

// Whether the Unix program (a full Unix path) can be started from here;
// false outside wine, where no Z: drive shows the Unix files.
bool UnixProgramExists(const char* path);

// A folder of its own under /tmp, removed with everything in it at the end.
class UnixFolder {
public:
    UnixFolder();
    ~UnixFolder();
    UnixFolder(const UnixFolder&) = delete;
    UnixFolder& operator=(const UnixFolder&) = delete;

    bool Made() const { return made; }
    std::string UnixPath(const std::string& name) const;     // "/tmp/tessaron-peer-.../name"
    std::string WindowsPath(const std::string& name) const;  // "Z:\tmp\tessaron-peer-...\name"
    bool Write(const std::string& name, const std::string& bytes) const;
    // The file's bytes, "" when it is missing.
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    bool Remove(const std::string& name) const;

private:
    std::string unixFolder;
    bool made = false;
};

// A Unix command line as sh reads it: each argument single-quoted.
std::string ShellCommand(const std::vector<std::string>& arguments);

// Runs "/bin/sh <script>" for the script in the folder; false when wine
// could not start it.
bool StartShellScript(const UnixFolder& folder, const std::string& scriptName);

// A Unix program that serves a port on 127.0.0.1 until End or the end of
// the object; its output goes to a file of its folder.
class UnixPeer {
public:
    UnixPeer() = default;
    virtual ~UnixPeer();
    UnixPeer(const UnixPeer&) = delete;
    UnixPeer& operator=(const UnixPeer&) = delete;

    int Port() const { return port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
    // Ends the program (TERM, then KILL after 3 s) and waits for its end;
    // false when it was not seen to end in time.
    bool End();
    // Whatever the program and its script wrote, for a failed test's message.
    std::string Output() const;

protected:
    // Starts the command and waits until something listens on the port;
    // false (the program ended) when nothing does in time.
    bool Launch(const std::vector<std::string>& command, int port);
    UnixFolder folder;

private:
    static DWORD WINAPI Beat(void* argument);
    int port = 0;
    bool started = false;
    HANDLE stop = nullptr;
    HANDLE heart = nullptr;
};

// tinyproxy on a free port of 127.0.0.1, in the foreground, with its own
// configuration, log and pid file in its folder; with a user name it
// demands that login ("BasicAuth"), answering 407 without one and 401 to a
// wrong one.
class Tinyproxy : public UnixPeer {
public:
    bool Start(const std::string& userName = "", const std::string& password = "");
};

// microsocks on a free port of 127.0.0.1; with a user name it demands that
// login (RFC 1929) and refuses clients that do not offer one.
class Microsocks : public UnixPeer {
public:
    bool Start(const std::string& userName = "", const std::string& password = "");
};

// How curl speaks to the proxy it is given.
enum CurlProxy {
    CurlHttpProxy,        // -x http://: requests in absolute form
    CurlHttpTunnel,       // -x http:// -p: a CONNECT tunnel
    CurlSocks5Hostname,   // --socks5-hostname: the proxy resolves the target's name
    CurlSocks4a,          // --socks4a
};

const char* CurlProxyName(CurlProxy proxy);

// One curl fetch of target through the proxy at address ("127.0.0.1:port"),
// with a proxy login when userName is not empty, from the source address
// when it is not empty (--interface).
struct CurlRequest {
    CurlProxy proxy = CurlHttpProxy;
    std::string proxyAddress;
    std::string target;
    std::string userName, password;
    std::string sourceAddress;
};

std::vector<std::string> CurlArguments(const CurlRequest& request);

struct CurlResult {
    bool finished = false;  // curl ran and ended within the wait
    int exitCode = -1;      // 0: the transfer went; 97: a proxy handshake failed; ...
    int httpCode = 0;       // the final response's status, 0 when none came
    int connectCode = 0;    // the proxy's answer to CONNECT, 0 when none was asked for
    std::string body;       // the final response's body, byte for byte
    std::string headers;    // every response head curl received, the proxy's answer to CONNECT included
    std::string errors;     // curl's error message, if any
};

// Runs curl with the arguments (after -q -sS and its outputs) and waits for
// its end; curl itself gives up after seconds (--max-time).
CurlResult RunCurl(const std::vector<std::string>& arguments, int seconds = 10);
CurlResult FetchThroughProxy(const CurlRequest& request, int seconds = 10);
