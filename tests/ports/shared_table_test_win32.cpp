// The manager's mapping of the shared table: the whole size, with room for
// the fail-over lists after the entries, or none at all.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "manager/ports/relay_host_win32.h"
#include "shared/failover_list.h"
#include "shared/port_servers.h"

// Another program made a mapping of the name first, too small for the
// lists: the manager does not take it (it runs with a table of its own),
// rather than write the lists beyond its end.
TEST(SharedTableTest, AMappingOfTheNameTooSmallForTheListsIsNotTaken) {
    HANDLE small = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, MainMappingName);
    ASSERT_NE(small, nullptr);
    HANDLE mapping = nullptr;
    EXPECT_EQ(CreateSharedPortTable(&mapping), nullptr);
    EXPECT_EQ(mapping, nullptr);
    CloseHandle(small);

    SharedPortTable* table = CreateSharedPortTable(&mapping);
    ASSERT_NE(table, nullptr);
    FailoverCandidates candidates;
    ClearCandidates(&candidates);
    candidates.enabled = 1;
    AddCandidate(&candidates, "b:2");
    EXPECT_EQ(WriteFailoverList(table, SharedTableSize, PortEntryCount - 1, 9800, &candidates), 1);
    FailoverCandidates read;
    EXPECT_EQ(ReadFailoverList(table, SharedTableSize, PortEntryCount - 1, 9800, &read), 1);
    EXPECT_STREQ(read.servers[0], "b:2");
    UnmapViewOfFile(table);
    CloseHandle(mapping);
}

// The mapping of the ports' servers holds logins in the clear: only the
// user's own processes may open it, and one made first by another program,
// open to others, is never taken.
TEST(PortServersMappingTest, ItIsTheUsersAloneAndWhatTheManagerWritesIsReadThroughItsName) {
    HANDLE mapping = nullptr;
    void* view = CreatePortServersTable(&mapping);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(mapping, nullptr);

    // Its access list: one entry, all access, for the current user.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(mapping, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor),
              (DWORD)ERROR_SUCCESS);
    ASSERT_NE(dacl, nullptr);
    EXPECT_EQ(dacl->AceCount, 1);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, (void**)&ace));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    char user[256];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid((PSID)&ace->SidStart, ((TOKEN_USER*)user)->User.Sid));
    LocalFree(descriptor);

    // A relay opens it by name, read-only, and reads what was written.
    PortServers written;
    ClearPortServers(&written);
    written.proxyMode = 1;
    SetPortLogin(&written, "bob", "own");
    AddPortServer(&written, "gate:1", ServerProtocolSocks, "carol", "pa55");
    ASSERT_EQ(WritePortServers(view, PortServersMappingSize, 3, 9800, &written), 1);
    HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, PortServersMappingName);
    ASSERT_NE(opened, nullptr);
    void* reader = MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(reader, nullptr);
    PortServers read;
    EXPECT_EQ(ReadPortServers(reader, PortServersMappingSize, 3, 9800, &read), 1);
    EXPECT_EQ(read.proxyMode, 1);
    EXPECT_STREQ(read.portLogin.userName, "bob");
    EXPECT_STREQ(read.servers[0].login.password, "pa55");
    EXPECT_EQ(read.servers[0].protocol, ServerProtocolSocks);
    UnmapViewOfFile(reader);
    CloseHandle(opened);

    // One that opens to the user alone (an earlier manager's, still held by
    // its relays) is taken again, and started afresh.
    HANDLE again = nullptr;
    void* second = CreatePortServersTable(&again);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ReadPortServers(second, PortServersMappingSize, 3, 9800, &read), 0) << "no list is left";
    UnmapViewOfFile(second);
    CloseHandle(again);
    UnmapViewOfFile(view);
    CloseHandle(mapping);

    // One that another program made first, open to everyone, is never taken.
    PSECURITY_DESCRIPTOR open = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;WD)", SDDL_REVISION_1, &open,
                                                                     nullptr));
    SECURITY_ATTRIBUTES everyone = {sizeof everyone, open, FALSE};
    HANDLE foreign = CreateFileMappingA(INVALID_HANDLE_VALUE, &everyone, PAGE_READWRITE, 0, PortServersMappingSize,
                                        PortServersMappingName);
    LocalFree(open);
    ASSERT_NE(foreign, nullptr);
    HANDLE taken = nullptr;
    EXPECT_EQ(CreatePortServersTable(&taken), nullptr);
    EXPECT_EQ(taken, nullptr);
    CloseHandle(foreign);
}
