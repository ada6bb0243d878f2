#include "relay/relay_step.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_stream.h"

class RelayStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        chunk = RelayChunk();
        ChunkPool = FakeChunkPool();
    }
    // The chunk's buffer goes back however the test left it; none may be
    // left elsewhere.
    void TearDown() override {
        ReleaseChunkBytes(&chunk);
        EXPECT_EQ(ChunkPool.Held(), 0) << "a buffer was lost";
    }
    RelayStepOutcome Step() { return RelayStep(AsSocket(&source), AsSocket(&destination), &chunk); }
    static std::string RandomBytes(size_t count, unsigned seed) {
        std::mt19937 random(seed);
        std::string bytes(count, '\0');
        for (char& c : bytes) c = (char)(random() & 0xFF);
        return bytes;
    }

    FakeSocket source;
    FakeSocket destination;
    RelayChunk chunk;
};

TEST_F(RelayStepTest, PassesBytesOnUntilTheSourceHasNoMore) {
    source.incoming = RandomBytes(3 * ChunkSize + 17, 1);
    EXPECT_EQ(Step(), RelayWaiting);
    EXPECT_EQ(destination.received, source.incoming);
    EXPECT_FALSE(HasPendingChunk(&chunk));
    EXPECT_FALSE(destination.shutDown);
    EXPECT_EQ(source.receives, 4);  // the short fourth read ends the step: no receive just to hear "would block"
}

TEST_F(RelayStepTest, PendingChunkHoldsTheSourceUntilItHasGoneOut) {
    source.incoming = RandomBytes(2 * ChunkSize, 2);
    destination.sendRoom = 1000;
    EXPECT_EQ(Step(), RelayWaiting);
    EXPECT_TRUE(HasPendingChunk(&chunk));
    EXPECT_EQ(chunk.sent, 1000);
    EXPECT_EQ(chunk.carried, 1000u);  // what the destination took, not what was read
    EXPECT_EQ(source.readPosition, (size_t)ChunkSize);  // nothing read beyond the pending chunk

    // The destination reports room again: the rest goes out and the source is read again at once.
    destination.sendRoom = 1 << 30;
    EXPECT_EQ(Step(), RelayWaiting);
    EXPECT_EQ(destination.received, source.incoming);
    EXPECT_FALSE(HasPendingChunk(&chunk));
    EXPECT_EQ(chunk.carried, (uint32_t)source.incoming.size());
}

TEST_F(RelayStepTest, SlowDestinationReceivesEverythingInOrder) {
    source.incoming = RandomBytes(300000, 3);
    source.peerClosed = true;
    RelayStepOutcome outcome = RelayWaiting;
    for (int round = 0; round < 10000 && outcome == RelayWaiting; ++round) {
        destination.sendRoom = 777 + round % 5000;
        outcome = Step();
        EXPECT_FALSE(destination.sentAfterShutdown);
    }
    EXPECT_EQ(outcome, RelayEnded);
    EXPECT_EQ(destination.received, source.incoming);
    EXPECT_TRUE(destination.shutDown);
}

TEST_F(RelayStepTest, OrderlyEndIsPassedOnOnlyAfterThePendingBytes) {
    source.incoming = "request";
    source.peerClosed = true;
    destination.sendRoom = 3;
    EXPECT_EQ(Step(), RelayWaiting);
    EXPECT_FALSE(destination.shutDown);
    destination.sendRoom = 100;
    EXPECT_EQ(Step(), RelayEnded);
    EXPECT_EQ(destination.received, "request");
    EXPECT_TRUE(destination.shutDown);
    EXPECT_EQ(chunk.ended, 1);
    // Later wake-ups for an ended direction touch nothing.
    int receives = source.receives;
    EXPECT_EQ(Step(), RelayEnded);
    EXPECT_EQ(source.receives, receives);
}

TEST_F(RelayStepTest, ClosingSourceThatWouldBlockHasEnded) {
    source.incoming = "tail";
    chunk.sourceClosing = 1;  // the close was reported; the read side then runs dry
    EXPECT_EQ(Step(), RelayEnded);
    EXPECT_EQ(destination.received, "tail");
    EXPECT_TRUE(destination.shutDown);
}

TEST_F(RelayStepTest, FailuresSayWhichSideFailed) {
    struct Case {
        const char* what;
        bool receiveFails;
        bool sendFails;
        RelayStepOutcome outcome;
    };
    const Case cases[] = {
        {"the source", true, false, RelaySourceFailed},
        {"the destination", false, true, RelayDestinationFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        source = FakeSocket();
        destination = FakeSocket();
        source.incoming = "x";
        source.receiveFails = c.receiveFails;
        destination.sendFails = c.sendFails;
        EXPECT_EQ(Step(), c.outcome);
        EXPECT_FALSE(destination.shutDown);
    }
}

TEST_F(RelayStepTest, YieldsAfterABoundedNumberOfChunks) {
    source.incoming = RandomBytes((ChunksPerStep + 4) * ChunkSize, 4);
    EXPECT_EQ(Step(), RelayWaiting);
    EXPECT_EQ(source.receives, ChunksPerStep);
    // What was read has gone out whole: nothing is left pending without a wake-up to come.
    EXPECT_FALSE(HasPendingChunk(&chunk));
    EXPECT_EQ(destination.received.size(), (size_t)ChunksPerStep * ChunkSize);
    EXPECT_EQ(Step(), RelayWaiting);
    EXPECT_EQ(destination.received, source.incoming);
}

TEST_F(RelayStepTest, AClosingSourceIsReadToItsEndWhateverItHolds) {
    // Its close has been reported once and will not be again, nor will a
    // read report come for an end with no bytes before it: a step that
    // stopped at its chunk limit would leave the end unread for good.
    for (size_t bytes : {(size_t)ChunksPerStep * ChunkSize, (size_t)(ChunksPerStep + 3) * ChunkSize + 5}) {
        SCOPED_TRACE(bytes);
        TearDown();
        SetUp();
        source = FakeSocket();
        destination = FakeSocket();
        source.incoming = RandomBytes(bytes, 6);
        source.peerClosed = true;
        chunk.sourceClosing = 1;
        EXPECT_EQ(Step(), RelayEnded);
        EXPECT_EQ(destination.received.size(), bytes);
        EXPECT_TRUE(destination.shutDown);
    }
}

// A kept chunk: the client's first bytes, kept for a resend to another server.
TEST_F(RelayStepTest, KeptBytesStayAndFurtherReadsGoAfterThem) {
    chunk.keep = 1;
    source.incoming = "CONNECT example.test:443 HTTP/1.1\r\n";
    EXPECT_EQ(Step(), RelayWaiting);
    EXPECT_EQ(destination.received, source.incoming);
    EXPECT_FALSE(HasPendingChunk(&chunk));
    EXPECT_EQ(std::string(chunk.bytes, chunk.length), source.incoming);

    source.incoming += "Host: example.test\r\n\r\n";
    EXPECT_EQ(Step(), RelayWaiting);
    EXPECT_EQ(destination.received, source.incoming) << "only the new bytes were sent";
    EXPECT_EQ(std::string(chunk.bytes, chunk.length), source.incoming);
    EXPECT_EQ(chunk.keep, 1);

    // Another destination gets everything again from the start.
    FakeSocket next;
    chunk.sent = 0;
    EXPECT_EQ(RelayStep(AsSocket(&source), AsSocket(&next), &chunk), RelayWaiting);
    EXPECT_EQ(next.received, source.incoming);
}

TEST_F(RelayStepTest, KeepEndsOnlyWithBytesBeyondAFullChunk) {
    struct Case {
        size_t bytes;
        int keptAfter;
    };
    const Case cases[] = {
        {(size_t)ChunkSize - 1, 1},
        {(size_t)ChunkSize, 1},  // full, and nothing more came: still kept
        {(size_t)ChunkSize + 1, 0},
        {3 * (size_t)ChunkSize + 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TearDown();
        SetUp();
        source = FakeSocket();
        destination = FakeSocket();
        chunk.keep = 1;
        // The client sends in pieces, as over a network.
        const std::string all = RandomBytes(c.bytes, 5);
        for (size_t offered = 0; offered < all.size();) {
            offered = std::min(all.size(), offered + 7000);
            source.incoming = all.substr(0, offered);
            EXPECT_EQ(Step(), RelayWaiting);
        }
        EXPECT_EQ(destination.received, source.incoming);
        EXPECT_EQ(chunk.keep, c.keptAfter);
        if (c.keptAfter) {
            EXPECT_EQ(std::string(chunk.bytes, chunk.length), source.incoming);
        }
    }
}

TEST_F(RelayStepTest, ATentativeSourceThatEndsOrFailsBeforeItsFirstByteHasFailed) {
    struct Case {
        const char* what;
        std::string incoming;
        bool peerClosed;
        bool receiveFails;
        RelayStepOutcome outcome;
        bool endPassedOn;
    };
    const Case cases[] = {
        {"closes at once", "", true, false, RelaySourceFailed, false},
        {"resets at once", "", false, true, RelaySourceFailed, false},
        {"answers, then closes", "HTTP/1.1 200 OK\r\n\r\n", true, false, RelayWaiting, false},
        {"stays silent", "", false, false, RelayWaiting, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        source = FakeSocket();
        destination = FakeSocket();
        chunk.tentative = 1;
        source.incoming = c.incoming;
        source.peerClosed = c.peerClosed;
        source.receiveFails = c.receiveFails;
        EXPECT_EQ(Step(), c.outcome);
        EXPECT_EQ(destination.shutDown, c.endPassedOn);
        EXPECT_EQ(destination.received, c.incoming);
        EXPECT_EQ(chunk.receivedAny, !c.incoming.empty());
        // Its close reported: a server that has answered passes its end on.
        chunk.sourceClosing = 1;
        RelayStepOutcome closed = Step();
        EXPECT_EQ(closed, c.incoming.empty() ? RelaySourceFailed : RelayEnded);
        EXPECT_EQ(destination.shutDown, !c.incoming.empty());
    }
    // A closing source is judged the same way when its end shows as "would block".
    TearDown();
    SetUp();
    source = FakeSocket();
    destination = FakeSocket();
    chunk.tentative = 1;
    chunk.sourceClosing = 1;
    EXPECT_EQ(Step(), RelaySourceFailed);
    EXPECT_FALSE(destination.shutDown);
}

TEST_F(RelayStepTest, ABufferIsHeldOnlyWhileBytesArePendingOrKept) {
    struct Case {
        const char* what;
        size_t bytes;
        int sendRoom;
        int keep;
        int heldAfter;
    };
    const Case cases[] = {
        {"passed on whole", 3 * (size_t)ChunkSize + 17, 1 << 30, 0, 0},
        {"nothing to read", 0, 1 << 30, 0, 0},
        {"the destination takes part", 5000, 1000, 0, 1},
        {"kept for a resend", 5000, 1 << 30, 1, 1},
        {"more than a kept chunk", (size_t)ChunkSize + 1, 1 << 30, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        source = FakeSocket();
        destination = FakeSocket();
        source.incoming = RandomBytes(c.bytes, 7);
        destination.sendRoom = c.sendRoom;
        chunk.keep = c.keep;
        EXPECT_EQ(Step(), RelayWaiting);
        EXPECT_EQ(ChunkPool.Held(), c.heldAfter);
        EXPECT_EQ(chunk.bytes != nullptr, c.heldAfter != 0);
        // The destination takes the rest: a chunk that keeps nothing lets its buffer go.
        destination.sendRoom = 1 << 30;
        EXPECT_EQ(Step(), RelayWaiting);
        EXPECT_EQ(destination.received, source.incoming);
        EXPECT_EQ(ChunkPool.Held(), chunk.keep ? 1 : 0);
    }
}

TEST_F(RelayStepTest, NoBufferForAReadSendsNothingAndSaysSo) {
    source.incoming = "request";
    ChunkPool.refuses = true;
    EXPECT_EQ(Step(), RelayOutOfMemory);
    EXPECT_EQ(destination.received, "");
    EXPECT_EQ(source.receives, 0) << "nothing may be read without a place to put it";
}
