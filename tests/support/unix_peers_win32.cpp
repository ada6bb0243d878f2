#include "unix_peers_win32.h"

#include <cstdio>
#include <cstdlib>

#include "loopback_sockets.h"

static const char ShellProgram[] = "Z:\\bin\\sh";
static const char UnixDrive[] = "Z:";
static const char FolderPrefix[] = "/tmp/tessaron-peer-";
// Files through which a script and the test speak: "alive" while the test
// wants its peer, "beat" written again every BeatMs while the test runs,
// "ended" once the peer has ended; curl's exit code in "code", last.
static const char AliveFile[] = "alive";
static const char BeatFile[] = "beat";
static const char EndedFile[] = "ended";
static const char PeerScript[] = "peer.sh";
static const char PeerOutput[] = "output";
static const char PeerLog[] = "log";  // tinyproxy's own log
static const char ScriptOutput[] = "script";
static const char CurlScript[] = "curl.sh";
static const char CurlBody[] = "body";
static const char CurlHeaders[] = "headers";
static const char CurlWriteOut[] = "writeout";
static const char CurlErrors[] = "errors";
static const char CurlCode[] = "code";
static const DWORD BeatMs = 2000;
// The script looks for the heartbeat every this many of its 0.5 s sleeps:
// a test gone takes its peer with it within twice that time.
static const int BeatChecks = 20;
static const DWORD ListenWaitMs = 10000;
static const DWORD EndWaitMs = 8000;
static const DWORD PollMs = 20;
static const int StartTries = 3;
// Beyond curl's own --max-time, for the start of the shell and of curl.
static const DWORD CurlSlackMs = 10000;

static std::string WindowsFormOf(const std::string& unixPath) {
    std::string path = UnixDrive + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

bool UnixProgramExists(const char* path) {
    DWORD attributes = GetFileAttributesA(WindowsFormOf(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

UnixFolder::UnixFolder() {
    static LONG madeCount = 0;
    LONG number = InterlockedIncrement(&madeCount);
    unixFolder = FolderPrefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) + "-" +
                 std::to_string(number);
    made = CreateDirectoryA(WindowsFormOf(unixFolder).c_str(), nullptr) != 0;
}

UnixFolder::~UnixFolder() {
    if (!made) return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(WindowsPath("*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                DeleteFileA(WindowsPath(found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(WindowsFormOf(unixFolder).c_str());
}

std::string UnixFolder::UnixPath(const std::string& name) const { return unixFolder + "/" + name; }

std::string UnixFolder::WindowsPath(const std::string& name) const { return WindowsFormOf(UnixPath(name)); }

bool UnixFolder::Write(const std::string& name, const std::string& bytes) const {
    HANDLE file = CreateFileA(WindowsPath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

std::string UnixFolder::Read(const std::string& name) const {
    HANDLE file = CreateFileA(WindowsPath(name).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool UnixFolder::Exists(const std::string& name) const {
    return GetFileAttributesA(WindowsPath(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool UnixFolder::Remove(const std::string& name) const { return DeleteFileA(WindowsPath(name).c_str()) != 0; }

std::string ShellCommand(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& argument : arguments) {
        if (!command.empty()) command += ' ';
        command += '\'';
        for (char c : argument) {
            if (c == '\'') {
                command += "'\\''";
            } else {
                command += c;
            }
        }
        command += '\'';
    }
    return command;
}

bool StartShellScript(const UnixFolder& folder, const std::string& scriptName) {
    // Wine starts a Unix program for a "Z:\" path and returns no handles.
    std::string commandLine = std::string("\"") + ShellProgram + "\" " + folder.UnixPath(scriptName);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(ShellProgram, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    return true;
}

// Waits until the folder holds the file; false when the time runs out.
static bool WaitForFile(const UnixFolder& folder, const char* name, DWORD milliseconds) {
    DWORD start = GetTickCount();
    for (;;) {
        if (folder.Exists(name)) return true;
        if (GetTickCount() - start >= milliseconds) return false;
        Sleep(PollMs);
    }
}

// The peer's script: starts the command in the background, keeps it while
// the test wants it and its heartbeat is fresh, then ends it (KILL when TERM
// did not end it within 3 s) and says so. A test that has gone without
// ending its peer leaves nobody to read the folder: the script removes it.
static std::string PeerScriptText(const UnixFolder& folder, const std::vector<std::string>& command) {
    const std::string folderPath = ShellCommand({folder.UnixPath("")});
    return "PATH=/usr/bin:/bin\nexport PATH\n"
           "cd " + folderPath + " || exit 1\n"
           "exec >" + ScriptOutput + " 2>&1\n" +
           ShellCommand(command) + " >" + PeerOutput + " 2>&1 </dev/null &\n"
           "child=$!\n"
           "n=0\n"
           "while [ -e " + AliveFile + " ]; do\n"
           "  sleep 0.5\n"
           "  n=$((n + 1))\n"
           "  if [ $n -ge " + std::to_string(BeatChecks) + " ]; then\n"
           "    n=0\n"
           "    if [ -e " + BeatFile + " ]; then rm -f " + BeatFile + "; else break; fi\n"
           "  fi\n"
           "done\n"
           "kill $child 2>/dev/null\n"
           "( sleep 3; kill -9 $child 2>/dev/null ) &\n"
           "killer=$!\n"
           "wait $child\n"
           "kill $killer 2>/dev/null\n"
           "if [ -e " + AliveFile + " ]; then cd /; rm -rf " + folderPath + "; exit 0; fi\n"
           "echo ended >" + EndedFile + "\n";
}

UnixPeer::~UnixPeer() { End(); }

DWORD WINAPI UnixPeer::Beat(void* argument) {
    UnixPeer* peer = (UnixPeer*)argument;
    do {
        peer->folder.Write(BeatFile, "");
    } while (WaitForSingleObject(peer->stop, BeatMs) == WAIT_TIMEOUT);
    return 0;
}

bool UnixPeer::Launch(const std::vector<std::string>& command, int listenPort) {
    port = listenPort;
    if (!folder.Made() || !folder.Write(AliveFile, "") || !folder.Write(BeatFile, "") ||
        !folder.Write(PeerScript, PeerScriptText(folder, command)))
        return false;
    folder.Remove(EndedFile);
    stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    heart = CreateThread(nullptr, 0, Beat, this, 0, nullptr);
    started = StartShellScript(folder, PeerScript);
    if (started && WaitForListening(port, ListenWaitMs)) return true;
    End();
    return false;
}

bool UnixPeer::End() {
    bool ended = true;
    if (started) {
        folder.Remove(AliveFile);
        ended = WaitForFile(folder, EndedFile, EndWaitMs);
        started = false;
    }
    if (heart != nullptr) {
        SetEvent(stop);
        WaitForSingleObject(heart, INFINITE);
        CloseHandle(heart);
        CloseHandle(stop);
        heart = nullptr;
        stop = nullptr;
    }
    return ended;
}

std::string UnixPeer::Output() const {
    return folder.Read(PeerOutput) + folder.Read(PeerLog) + folder.Read(ScriptOutput);
}

bool Tinyproxy::Start(const std::string& userName, const std::string& password) {
    for (int attempt = 0; attempt < StartTries; ++attempt) {
        // Never 8888, tinyproxy's usual port, which a system tinyproxy may hold.
        int listenPort = UnusedPort();
        std::string configuration = "Port " + std::to_string(listenPort) +
                                    "\nListen 127.0.0.1\nTimeout 60\nMaxClients 100\nLogLevel Info\n"
                                    "LogFile \"" + folder.UnixPath(PeerLog) + "\"\n"
                                    "PidFile \"" + folder.UnixPath("tinyproxy.pid") + "\"\n";
        if (!userName.empty()) configuration += "BasicAuth " + userName + " " + password + "\n";
        if (!folder.Write("tinyproxy.conf", configuration)) return false;
        if (Launch({TinyproxyProgram, "-d", "-c", folder.UnixPath("tinyproxy.conf")}, listenPort)) return true;
    }
    return false;
}

bool Microsocks::Start(const std::string& userName, const std::string& password) {
    for (int attempt = 0; attempt < StartTries; ++attempt) {
        int listenPort = UnusedPort();
        std::vector<std::string> command = {MicrosocksProgram, "-i", "127.0.0.1", "-p", std::to_string(listenPort)};
        if (!userName.empty()) command.insert(command.end(), {"-u", userName, "-P", password});
        if (Launch(command, listenPort)) return true;
    }
    return false;
}

const char* CurlProxyName(CurlProxy proxy) {
    switch (proxy) {
        case CurlHttpProxy: return "HTTP proxy";
        case CurlHttpTunnel: return "HTTP CONNECT tunnel";
        case CurlSocks5Hostname: return "SOCKS 5 with the host name";
        case CurlSocks4a: return "SOCKS 4a";
    }
    return "?";
}

std::vector<std::string> CurlArguments(const CurlRequest& request) {
    std::vector<std::string> arguments;
    switch (request.proxy) {
        case CurlHttpProxy: arguments = {"-x", "http://" + request.proxyAddress}; break;
        case CurlHttpTunnel: arguments = {"-x", "http://" + request.proxyAddress, "-p"}; break;
        case CurlSocks5Hostname: arguments = {"--socks5-hostname", request.proxyAddress}; break;
        case CurlSocks4a: arguments = {"--socks4a", request.proxyAddress}; break;
    }
    if (!request.userName.empty())
        arguments.insert(arguments.end(), {"--proxy-user", request.userName + ":" + request.password});
    if (!request.sourceAddress.empty()) arguments.insert(arguments.end(), {"--interface", request.sourceAddress});
    arguments.push_back(request.target);
    return arguments;
}

// curl's script: no proxy from the environment, no .curlrc (-q comes
// first), the outputs to files, and the exit code written last.
static std::string CurlScriptText(const UnixFolder& folder, const std::vector<std::string>& arguments, int seconds) {
    std::vector<std::string> command = {CurlProgram, "-q", "-sS", "-o", CurlBody, "-D", CurlHeaders,
                                        "-w", "%{http_code} %{http_connect}", "--max-time", std::to_string(seconds)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return "PATH=/usr/bin:/bin\nexport PATH\n"
           "unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY\n"
           "cd " + ShellCommand({folder.UnixPath("")}) + " || exit 1\n" +
           ShellCommand(command) + " >" + CurlWriteOut + " 2>" + CurlErrors + " </dev/null\n"
           "echo $? >" + CurlCode + ".new\n"
           "mv " + CurlCode + ".new " + CurlCode + "\n";
}

CurlResult RunCurl(const std::vector<std::string>& arguments, int seconds) {
    CurlResult result;
    UnixFolder folder;
    if (!folder.Made() || !folder.Write(CurlScript, CurlScriptText(folder, arguments, seconds))) return result;
    if (!StartShellScript(folder, CurlScript)) return result;
    if (!WaitForFile(folder, CurlCode, (DWORD)seconds * 1000 + CurlSlackMs)) {
        result.errors = "curl did not end in time";
        return result;
    }
    result.finished = true;
    result.exitCode = atoi(folder.Read(CurlCode).c_str());
    sscanf(folder.Read(CurlWriteOut).c_str(), "%d %d", &result.httpCode, &result.connectCode);
    result.body = folder.Read(CurlBody);
    result.headers = folder.Read(CurlHeaders);
    result.errors = folder.Read(CurlErrors);
    return result;
}

CurlResult FetchThroughProxy(const CurlRequest& request, int seconds) {
    return RunCurl(CurlArguments(request), seconds);
}
