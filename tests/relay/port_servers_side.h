// The manager's side of the port servers mapping, as the manager creates
// and writes it: whether a port answers HTTP and SOCKS requests itself, the
// port's own login, and each server's protocol and login. Beside the
// harness's ManagerSide, which owns the port table and the fail-over lists.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "shared/port_servers.h"

// A server as a test names it; an empty user name: no login.
struct ServerOfPort {
    std::string address;
    ServerProtocol protocol;
    std::string userName, password;
};

// A port's setting built as the manager builds it; the first server is the
// current one, the rest the candidates in their order. Fails the test when
// the setting does not fit.
PortServers PortSettingOf(bool proxyMode, const std::vector<ServerOfPort>& servers, const std::string& portUser = "",
                          const std::string& portPassword = "");

class ServersSide {
public:
    ~ServersSide() { End(); }
    // Creates the mapping (or opens the one a relay that is ending still
    // holds) and starts an empty table in it.
    bool Start();
    void End();
    // Publishes the setting in the entry's list, as written for the port.
    bool Publish(int entry, int port, const PortServers& setting);
    bool Clear(int entry);

private:
    HANDLE mapping = nullptr;
    void* view = nullptr;
};
