/*
 * Tests the fail-over lists kept in the shared mapping after the port table, one FailoverList per
 * port entry. WriteFailoverList stores a list for an entry and port, and ReadFailoverList returns
 * it only for that same entry and port after a finished write. Otherwise the read reports no list
 * and empties its result. The sequence field is even and nonzero after a finished write and odd
 * during one, so a reader running beside the writer can tell a whole list from a half-written one.
 * Reads also cut hostile contents down to what FailoverCandidates can hold.
 */
#include "shared/failover_list.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shared/candidate_lists.h"

// The whole mapping as the manager creates it: zero-filled, 65535 bytes.
class FailoverListTest : public ::testing::Test {
protected:
    // Every test starts from a zero-filled view of SharedTableSize bytes.
    void SetUp() override { mapping.assign(SharedTableSize, 0); }
    void* View() { return mapping.data(); }
    // Points straight at an entry's list, so tests can set its fields by hand.
    FailoverList* ListOf(int entry) { return (FailoverList*)(mapping.data() + FailoverListsOffset) + entry; }

    static std::vector<std::string> Servers(const FailoverCandidates& candidates) {
        std::vector<std::string> servers;
        for (int i = 0; i < candidates.count; ++i) servers.push_back(candidates.servers[i]);
        return servers;
    }

    std::vector<char> mapping;
};

TEST_F(FailoverListTest, TheZeroAreaOfANewMappingHoldsNoList) {
    for (int entry = 0; entry < PortEntryCount; ++entry) {
        FailoverCandidates read;
        // An all-zero list has port 0 and sequence 0, so no entry reads as a list, and the result
        // comes back off and empty.
        EXPECT_EQ(ReadFailoverList(View(), SharedTableSize, entry, 9800, &read), 0);
        EXPECT_EQ(read.enabled, 0);
        EXPECT_EQ(read.count, 0);
    }
}

TEST_F(FailoverListTest, AListReachesItsPortInItsEntryOnly) {
    FailoverCandidates written = CandidatesOf(1, {"10.0.0.5:3128", "proxy.example:8080", "10.0.0.7:1080"});
    ASSERT_EQ(WriteFailoverList(View(), SharedTableSize, 3, 9800, &written), 1);

    FailoverCandidates read;
    ASSERT_EQ(ReadFailoverList(View(), SharedTableSize, 3, 9800, &read), 1);
    EXPECT_EQ(read.enabled, 1);
    EXPECT_EQ(Servers(read), Servers(written));

    // Another port in the same entry (an entry taken again), or another entry.
    EXPECT_EQ(ReadFailoverList(View(), SharedTableSize, 3, 9801, &read), 0);
    // A failed read also empties the result.
    EXPECT_EQ(read.count, 0);
    EXPECT_EQ(ReadFailoverList(View(), SharedTableSize, 2, 9800, &read), 0);
    // Port 0 is the value of "no list".
    ASSERT_EQ(WriteFailoverList(View(), SharedTableSize, 4, 0, &written), 1);
    // Writing port 0 succeeds, yet reading it back never does, because 0 means no list.
    EXPECT_EQ(ReadFailoverList(View(), SharedTableSize, 4, 0, &read), 0);

    ASSERT_EQ(ClearFailoverList(View(), SharedTableSize, 3), 1);
    EXPECT_EQ(ReadFailoverList(View(), SharedTableSize, 3, 9800, &read), 0);
}

TEST_F(FailoverListTest, AListThatIsOffStillCarriesItsServers) {
    FailoverCandidates written = CandidatesOf(0, {"10.0.0.5:3128"});
    ASSERT_EQ(WriteFailoverList(View(), SharedTableSize, 0, 9800, &written), 1);
    FailoverCandidates read;
    ASSERT_EQ(ReadFailoverList(View(), SharedTableSize, 0, 9800, &read), 1);
    EXPECT_EQ(read.enabled, 0);
    // The enabled flag is kept apart from the servers, so a list that is off is still read whole.
    EXPECT_EQ(read.count, 1);
}

TEST_F(FailoverListTest, ListsLieAtTheirOffsetsAndLeaveThePortTableAlone) {
    SharedPortTable* table = (SharedPortTable*)View();
    WriteTableHeader(table);
    table->localOnly = 1;
    for (int i = 0; i < PortEntryCount; ++i) {
        table->ports[i].inUse = 1;
        table->ports[i].port = 9800 + i;
        SetEntryServer(&table->ports[i], "10.0.0.1:80");
        table->ports[i].enabled = 1;
    }
    // The table bytes are saved to show that writing every entry's list leaves them unchanged,
    // along with the gap before the lists and the bytes after the last list.
    std::vector<char> tableBefore(mapping.begin(), mapping.begin() + sizeof(SharedPortTable));

    FailoverCandidates written = CandidatesOf(1, {"a:1", "b:2"});
    for (int entry = 0; entry < PortEntryCount; ++entry)
        ASSERT_EQ(WriteFailoverList(View(), SharedTableSize, entry, 9800 + entry, &written), 1);

    EXPECT_TRUE(std::equal(tableBefore.begin(), tableBefore.end(), mapping.begin()));
    for (size_t at = sizeof(SharedPortTable); at < FailoverListsOffset; ++at) EXPECT_EQ(mapping[at], 0) << at;
    const size_t end = FailoverListsOffset + PortEntryCount * sizeof(FailoverList);
    for (size_t at = end; at < mapping.size(); ++at) ASSERT_EQ(mapping[at], 0) << at;

    // Entry 5's list, byte for byte: sequence, port, enabled, count, texts.
    const unsigned char* list = (const unsigned char*)mapping.data() + 1280 + 5 * 528;
    // The literal offsets fix the layout: each list takes 528 bytes, 16 for the header fields and
    // 64 for each of eight texts.
    uint32_t sequence;
    std::memcpy(&sequence, list, 4);
    // A finished write leaves the sequence even and nonzero.
    EXPECT_EQ(sequence % 2, 0u);
    EXPECT_NE(sequence, 0u);
    // The port is read as two little-endian bytes: 9800 + 5 = 9805.
    EXPECT_EQ(list[4] | (list[5] << 8), 9805);
    EXPECT_EQ(list[8], 1);
    EXPECT_EQ(list[12], 2);
    EXPECT_STREQ((const char*)list + 16, "a:1");
    EXPECT_STREQ((const char*)list + 16 + 64, "b:2");
}

TEST_F(FailoverListTest, ViewsTooSmallForTheListsAndEntriesOutOfRangeAreLeftAlone) {
    FailoverCandidates written = CandidatesOf(1, {"a:1"});
    // Being one byte short of the end of the last list is enough to refuse every write and read.
    const unsigned justShort = FailoverListsOffset + PortEntryCount * sizeof(FailoverList) - 1;
    const unsigned tableOnly = sizeof(SharedPortTable);
    for (unsigned size : {0u, tableOnly, justShort}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(WriteFailoverList(View(), size, 0, 9800, &written), 0);
        FailoverCandidates read;
        EXPECT_EQ(ReadFailoverList(View(), size, 0, 9800, &read), 0);
    }
    for (int entry : {-1, PortEntryCount}) EXPECT_EQ(WriteFailoverList(View(), SharedTableSize, entry, 9800, &written), 0);
    EXPECT_EQ(WriteFailoverList(nullptr, SharedTableSize, 0, 9800, &written), 0);
    // None of the refused calls changed a byte.
    EXPECT_TRUE(std::all_of(mapping.begin(), mapping.end(), [](char c) { return c == 0; }));
}

TEST_F(FailoverListTest, HostileListsAreCutToWhatTheReaderCanTrust) {
    struct Case {
        const char* what;
        int32_t count;
        int expectedCount;
    };
    const Case cases[] = {
        {"negative count", -5, 0},
        {"count beyond the limit", 1000, FailoverCandidateCount},
        {"count at the limit", FailoverCandidateCount, FailoverCandidateCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailoverList* list = ListOf(7);
        std::memset(list, 'x', sizeof *list);  // no text is terminated
        list->sequence = 42;
        list->port = 9800;
        // Any nonzero enabled value reads as 1.
        list->enabled = 0x7F;
        list->count = c.count;
        FailoverCandidates read;
        // Sequence 42 is even, so the read accepts the list. It then clamps count into
        // 0..FailoverCandidateCount and cuts each unterminated text to 63 characters.
        ASSERT_EQ(ReadFailoverList(View(), SharedTableSize, 7, 9800, &read), 1);
        EXPECT_EQ(read.enabled, 1);
        EXPECT_EQ(read.count, c.expectedCount);
        for (int i = 0; i < read.count; ++i) EXPECT_EQ(std::string(read.servers[i]), std::string(63, 'x'));
    }
}

TEST_F(FailoverListTest, AWriteLeftHalfDoneReadsAsNoListUntilTheNextWrite) {
    FailoverCandidates written = CandidatesOf(1, {"a:1"});
    ASSERT_EQ(WriteFailoverList(View(), SharedTableSize, 1, 9800, &written), 1);
    ListOf(1)->sequence += 1;  // a writer that ended in the middle
    FailoverCandidates read;
    // An odd sequence means a write in progress, so the read reports no list.
    EXPECT_EQ(ReadFailoverList(View(), SharedTableSize, 1, 9800, &read), 0);

    // The next whole write brings the sequence back to even and the list back with it.
    ASSERT_EQ(WriteFailoverList(View(), SharedTableSize, 1, 9800, &written), 1);
    EXPECT_EQ(ListOf(1)->sequence % 2, 0u);
    EXPECT_EQ(ReadFailoverList(View(), SharedTableSize, 1, 9800, &read), 1);
}

TEST_F(FailoverListTest, AReaderNeverSeesAMixOfTwoLists) {
    // The manager rewrites the list while the relay reads it: every read is
    // one of the two lists whole, or no list at all.
    FailoverCandidates first = CandidatesOf(1, {"first-one.example:1111", "first-two.example:1111"});
    FailoverCandidates second = CandidatesOf(1, {"second-one.example:22", "second-two.example:22", "third:3"});
    ASSERT_EQ(WriteFailoverList(View(), SharedTableSize, 0, 9800, &first), 1);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Alternates the two lists 100000 times. They differ in count and in text lengths, so a
        // torn read would show up as a mix.
        for (int i = 0; i < 100000; ++i) WriteFailoverList(View(), SharedTableSize, 0, 9800, i % 2 ? &first : &second);
        done = true;
    });
    int reads = 0, wrong = 0;
    // Loops until the writer is done and at least 1000 reads have succeeded. A read that meets a
    // write in progress returns 0 and is retried without being counted.
    while (!done || reads < 1000) {
        FailoverCandidates read;
        if (ReadFailoverList(View(), SharedTableSize, 0, 9800, &read) == 0) continue;
        ++reads;
        std::vector<std::string> servers = Servers(read);
        if (servers != Servers(first) && servers != Servers(second)) ++wrong;
        if (done && reads >= 1000) break;
    }
    writer.join();
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
}

TEST(FailoverCandidates, AddTakesEachServerOnceAndOnlyWhatFits) {
    FailoverCandidates candidates;
    ClearCandidates(&candidates);
    struct Case {
        std::string server;
        int added;
    };
    const Case cases[] = {
        {"Proxy.Example:8080", 1},
        {"proxy.example:8080", 0},   // the same host in other letters
        {"proxy.example:80", 1},     // another port
        {"", 0},                     // nothing
        {std::string(58, 'h') + ":3128", 1},  // 63 characters
        {std::string(59, 'h') + ":3128", 0},  // 64: cut, it would name another server
    };
    for (const Case& c : cases) EXPECT_EQ(AddCandidate(&candidates, c.server.c_str()), c.added) << c.server;
    // Three of the six were added: the two distinct servers and the 63-character one.
    EXPECT_EQ(candidates.count, 3);
    // Fills the list with distinct addresses up to FailoverCandidateCount; once it is full, any
    // further server is refused.
    for (int i = candidates.count; i < FailoverCandidateCount; ++i)
        EXPECT_EQ(AddCandidate(&candidates, ("10.0.0." + std::to_string(i) + ":80").c_str()), 1);
    EXPECT_EQ(AddCandidate(&candidates, "10.1.1.1:80"), 0) << "a ninth candidate";
    EXPECT_EQ(candidates.count, FailoverCandidateCount);
}
