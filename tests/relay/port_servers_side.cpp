/*
 * Builds port settings for tests and writes them into a named shared-memory mapping for a relay to
 * read. PortSettingOf clears a PortServers, sets its mode and the port's login, then adds each
 * server in order, failing the test without aborting when a call does not return 1.
 * ServersSide::Start must run first: Publish and Clear return false while no view is mapped. End
 * clears every entry's list before unmapping and closing, and the destructor calls it too.
 */
#include "port_servers_side.h"

#include <gtest/gtest.h>

PortServers PortSettingOf(bool proxyMode, const std::vector<ServerOfPort>& servers, const std::string& portUser,
                          const std::string& portPassword) {
    PortServers setting;
    ClearPortServers(&setting);
    setting.proxyMode = proxyMode ? 1 : 0;
    EXPECT_EQ(SetPortLogin(&setting, portUser.c_str(), portPassword.c_str()), 1) << "the port's login";
    for (const ServerOfPort& server : servers) {
        EXPECT_EQ(AddPortServer(&setting, server.address.c_str(), server.protocol, server.userName.c_str(),
                                server.password.c_str()),
                  1)
            << server.address;
    }
    return setting;
}

bool ServersSide::Start() {
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, PortServersMappingSize,
                                 PortServersMappingName);
    if (mapping == nullptr) return false;
    view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, PortServersMappingSize);
    if (view == nullptr) return false;
    // On failure here the handles stay set, and End still releases them.
    return StartPortServersTable(view, PortServersMappingSize) != 0;
}

void ServersSide::End() {
    if (view != nullptr) {
        // The passwords leave the mapping with the lists.
        for (int entry = 0; entry < PortEntryCount; ++entry) ClearPortServersList(view, PortServersMappingSize, entry);
        UnmapViewOfFile(view);
    }
    if (mapping != nullptr) CloseHandle(mapping);
    // Resetting both makes a second End, such as the destructor's after TearDown, do nothing.
    view = nullptr;
    mapping = nullptr;
}

bool ServersSide::Publish(int entry, int port, const PortServers& setting) {
    return view != nullptr && WritePortServers(view, PortServersMappingSize, entry, port, &setting) != 0;
}

bool ServersSide::Clear(int entry) {
    return view != nullptr && ClearPortServersList(view, PortServersMappingSize, entry) != 0;
}
