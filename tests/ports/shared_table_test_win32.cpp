// The manager's mapping of the shared table: the whole size, with room for
// the fail-over lists after the entries, or none at all.
#include <windows.h>

#include <gtest/gtest.h>

#include "manager/ports/relay_host_win32.h"
#include "shared/failover_list.h"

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
