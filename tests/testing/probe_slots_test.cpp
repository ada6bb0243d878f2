// The slot rules at their full size: 512 slots, servers beyond them waiting
// and taking freed slots at once, one verdict per probe while replies,
// time-outs and the batch race each other on threads, and the closing.
#include "manager/testing/probe_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

static const int OpenRun = 7;

static const std::string Request = HttpProbeRequest(DefaultProbeHost);

static ProbeStart Server(int row, int run = OpenRun, ServerType type = Http, const ServerLogin& login = {}) {
    return ProbeStart{run, row, type, {127, 0, (unsigned char)(row >> 8), (unsigned char)row}, 3128, login};
}

// The caller holds the slot: it arms it with the server, as the engine does
// under the slot's lock (the row stands for its socket).
static void Arm(ProbeSlotTable* table, int slot, const ProbeStart& server, uint32_t tick = 0) {
    std::lock_guard<std::mutex> hold(table->slots[slot].lock);
    ASSERT_TRUE(MayArm(table, server));
    ASSERT_FALSE(table->slots[slot].armed) << "slot " << slot << " armed twice";
    ArmSlot(table, slot, server, Request, (uintptr_t)server.row, tick);
}

static ProbeVerdict Claim(ProbeSlotTable* table, int slot, ProbeOutcome outcome) {
    std::lock_guard<std::mutex> hold(table->slots[slot].lock);
    EXPECT_TRUE(table->slots[slot].armed);
    return ClaimSlot(table, slot, outcome);
}

static int Idle(ProbeSlotTable* table, int slot) {
    std::lock_guard<std::mutex> hold(table->lock);
    return (table->idle[slot / 64] >> (slot % 64)) & 1;
}

class ProbeSlotsTest : public ::testing::Test {
protected:
    std::unique_ptr<ProbeSlotTable> table{new ProbeSlotTable()};
};

TEST_F(ProbeSlotsTest, ServersBeyondTheSlotsWaitAndEachFreedSlotTakesTheNextAtOnce) {
    const int waiting = 100;
    BeginSlots(table.get(), OpenRun, ProbeSlotCount, 30);
    for (int row = 0; row < ProbeSlotCount; ++row) {
        int slot = OfferServer(table.get(), Server(row));
        ASSERT_EQ(slot, row) << "the lowest idle slot";
        Arm(table.get(), slot, Server(row));
    }
    for (int row = ProbeSlotCount; row < ProbeSlotCount + waiting; ++row)
        EXPECT_EQ(OfferServer(table.get(), Server(row)), NoSlot);
    EXPECT_EQ((int)table->ready.size(), waiting);

    // Slots freed in a scattered order: each takes the server that has
    // waited longest, on the thread that freed it.
    int next = ProbeSlotCount;
    for (int i = 0; i < waiting; ++i) {
        int slot = (i * 97) % ProbeSlotCount;
        ProbeVerdict verdict = Claim(table.get(), slot, ProbeAlive);
        EXPECT_EQ(verdict.row, slot);
        ProbeStart taken;
        ASSERT_TRUE(NextServer(table.get(), slot, &taken));
        EXPECT_EQ(taken.row, next++);
        Arm(table.get(), slot, taken);
    }
    EXPECT_TRUE(table->ready.empty());
    // None waits now: a freed slot is idle, and the next server offered
    // takes the lowest such slot.
    Claim(table.get(), 300, ProbeDead);
    Claim(table.get(), 5, ProbeDead);
    ProbeStart none;
    EXPECT_FALSE(NextServer(table.get(), 300, &none));
    EXPECT_FALSE(NextServer(table.get(), 5, &none));
    EXPECT_TRUE(Idle(table.get(), 5));
    EXPECT_EQ(OfferServer(table.get(), Server(next)), 5);
    EXPECT_EQ(OfferServer(table.get(), Server(next + 1)), 300);
    EXPECT_EQ(OfferServer(table.get(), Server(next + 2)), NoSlot);
}

TEST_F(ProbeSlotsTest, ARunUsesOnlyItsFirstProbesSlots) {
    for (int probes : {1, 8, 64, 65, 511}) {
        SCOPED_TRACE(probes);
        table.reset(new ProbeSlotTable());
        BeginSlots(table.get(), OpenRun, probes, 30);
        for (int row = 0; row < probes; ++row) EXPECT_EQ(OfferServer(table.get(), Server(row)), row);
        EXPECT_EQ(OfferServer(table.get(), Server(probes)), NoSlot);
        // A slot beyond the run's probes given back is idle, never filled.
        ProbeStart taken;
        EXPECT_FALSE(NextServer(table.get(), ProbeSlotCount - 1, &taken));
        EXPECT_EQ(table->ready.size(), 1u);
    }
}

// Pieces of replies a tick of 1 ms apart from 1005 on, for a probe armed at
// 1000: the delay runs to the first bytes of the reply that decides (of the
// last reply that came when none decides), and a time-out judges what came.
TEST_F(ProbeSlotsTest, TheDelayRunsToTheDecidingReplyAndATimeOutJudgesWhatArrived) {
    BeginSlots(table.get(), OpenRun, 4, 3);
    const ServerLogin login = {"user", "secret"};
    const std::string loginRequest = SocksLoginRequest(login);
    struct Case {
        const char* name;
        ServerType type;
        ServerLogin login;
        std::vector<std::string> pieces;  // each a tick later
        ProbeOutcome outcome;
        int delay;
        bool timedOut;
        std::string sent;  // what the slot asked to send besides its first bytes
    } cases[] = {
        {"nothing", Http, {}, {}, ProbeDead, -1, true, ""},
        {"a status line cut short", Http, {}, {"HTTP/1", ".1"}, ProbeDead, 5, true, ""},
        {"an alive status line one byte short", Http, {}, {"HTTP/1.1 "}, ProbeDead, 5, true, ""},
        {"garbage", Http, {}, {"\x01"}, ProbeDead, 5, false, ""},
        {"200 in pieces", Http, {}, {"HTTP/1.1", " 200"}, ProbeAlive, 5, false, ""},
        {"407 with a login, in pieces", Http, login, {"HTTP/1.1 4", "0", "7"}, ProbeLoginRefused, 5, false, ""},
        {"a 407 cut short", Http, login, {"HTTP/1.1 40"}, ProbeDead, 5, true, ""},
        {"login accepted", Socks, login, {std::string("\x05\x02", 2), std::string("\x01\x00", 2)}, ProbeAlive, 6,
         false, loginRequest},
        {"login reply a byte at a time", Socks, login,
         {"\x05", "\x02", "\x01", std::string("\x00", 1)}, ProbeAlive, 7, false, loginRequest},
        {"greeting and login reply in one piece", Socks, login, {std::string("\x05\x02\x01", 3), "\x01"},
         ProbeLoginRefused, 5, false, loginRequest},
        {"login reply never came", Socks, login, {std::string("\x05\x02", 2)}, ProbeLoginRefused, 5, true,
         loginRequest},
        {"login reply cut short", Socks, login, {std::string("\x05\x02", 2), "\x01"}, ProbeLoginRefused, 6, true,
         loginRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeStart server = Server(1, OpenRun, c.type, c.login);
        int slot = OfferServer(table.get(), server);
        ASSERT_EQ(slot, 0);
        Arm(table.get(), slot, server, 1000);
        uint32_t tick = 1005;
        std::string sent;
        ProbeOutcome outcome = ProbeUndecided;
        for (const std::string& piece : c.pieces)
            outcome = SlotReplied(table.get(), slot, (const unsigned char*)piece.data(), piece.size(), tick++, &sent);
        EXPECT_EQ(sent, c.sent);
        ProbeVerdict verdict = {};
        if (c.timedOut) {
            EXPECT_EQ(outcome, ProbeUndecided);
            EXPECT_FALSE(TickSlot(table.get(), slot, &verdict));
            EXPECT_FALSE(TickSlot(table.get(), slot, &verdict));
            ASSERT_TRUE(TickSlot(table.get(), slot, &verdict));
        } else {
            EXPECT_EQ(outcome, c.outcome);
            verdict = Claim(table.get(), slot, outcome);
        }
        EXPECT_EQ(verdict.outcome, c.outcome);
        EXPECT_EQ(verdict.delay, c.delay);
        EXPECT_EQ(verdict.run, OpenRun);
        EXPECT_FALSE(table->slots[slot].armed);
        ProbeStart none;
        EXPECT_FALSE(NextServer(table.get(), slot, &none));
    }
}

TEST_F(ProbeSlotsTest, ClosingDropsTheWaitingServersAndNoSlotIsArmedForIt) {
    BeginSlots(table.get(), OpenRun, 2, 30);
    ASSERT_EQ(OfferServer(table.get(), Server(0)), 0);
    Arm(table.get(), 0, Server(0));
    ASSERT_EQ(OfferServer(table.get(), Server(1)), 1);  // held: about to be armed
    EXPECT_EQ(OfferServer(table.get(), Server(2)), NoSlot);
    QueueName(table.get(), ProbeName{OpenRun, 3, Http, "proxy.test", 3128, {}});

    CancelSlots(table.get());
    EXPECT_FALSE(MayArm(table.get(), Server(1)));
    EXPECT_TRUE(table->ready.empty());
    EXPECT_TRUE(table->names.empty());
    EXPECT_FALSE(WaitForRoom(table.get()));
    EXPECT_FALSE(WaitAllStarted(table.get()));
    EXPECT_EQ(OfferServer(table.get(), Server(4)), NoSlot);
    EXPECT_TRUE(table->ready.empty());
    ProbeStart none;
    EXPECT_FALSE(NextServer(table.get(), 1, &none)) << "the held slot goes back";
    {
        std::lock_guard<std::mutex> hold(table->slots[0].lock);
        DropSlot(table.get(), 0);
    }
    ReleaseSlot(table.get(), 0);

    // The next run: the old run's servers are refused, its own take the
    // slots from the lowest.
    BeginSlots(table.get(), OpenRun + 1, 2, 30);
    EXPECT_FALSE(MayArm(table.get(), Server(2)));
    EXPECT_EQ(OfferServer(table.get(), Server(2)), NoSlot);
    EXPECT_TRUE(table->ready.empty());
    EXPECT_EQ(OfferServer(table.get(), Server(5, OpenRun + 1)), 0);
    EXPECT_EQ(OfferServer(table.get(), Server(6, OpenRun + 1)), 1);
    EXPECT_TRUE(WaitAllStarted(table.get()));
}

TEST_F(ProbeSlotsTest, TheBatchWaitsUntilEveryNameIsLookedUpAndEveryServerHasLeftTheQueue) {
    BeginSlots(table.get(), OpenRun, 1, 30);
    ASSERT_EQ(OfferServer(table.get(), Server(0)), 0);
    Arm(table.get(), 0, Server(0));
    EXPECT_EQ(OfferServer(table.get(), Server(1)), NoSlot);
    QueueName(table.get(), ProbeName{OpenRun, 2, Socks, "proxy.test", 1080, {}});
    std::atomic<int> started{-1};
    std::thread batch([&] { started = WaitAllStarted(table.get()); });

    ProbeName name;
    ASSERT_TRUE(NextName(table.get(), &name));
    EXPECT_EQ(name.host, "proxy.test");
    EXPECT_EQ(name.row, 2);
    // Looked up: its server waits for the slot like the others.
    EXPECT_EQ(OfferServer(table.get(), Server(2)), NoSlot);
    NameDone(table.get(), OpenRun);
    ProbeStart next;
    for (int row : {1, 2}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(started, -1) << "servers still wait";
        Claim(table.get(), 0, ProbeAlive);
        ASSERT_TRUE(NextServer(table.get(), 0, &next));
        EXPECT_EQ(next.row, row);
        Arm(table.get(), 0, next);
    }
    batch.join();
    EXPECT_EQ(started, 1);
    StopSlots(table.get());
    EXPECT_FALSE(NextName(table.get(), &name));
}

// ---- races ----

// The engine's threads in small: a batch offering servers and waiting for
// room, four probe threads whose slots' replies come at random (each
// claims a verdict and fills its slot at once, or fills a slot the ticks
// handed over), and a ticker timing out probes with a time-out of one or
// two ticks and handing the freed slots to their threads. Every server
// gets exactly one verdict, no slot is armed twice, and no slot stands idle
// while servers wait.
struct RaceWorld {
    static constexpr int Servers = 20000;
    static constexpr int Threads = 4;
    static constexpr int RaceLimitSeconds = 60;
    ProbeSlotTable* table;
    std::atomic<int> verdicts[Servers];
    std::atomic<int> arms[Servers];
    std::atomic<int> done{0};
    std::atomic<int> idleWhileWaiting{0};

    explicit RaceWorld(ProbeSlotTable* table) : table(table) {
        for (int i = 0; i < Servers; ++i) verdicts[i] = arms[i] = 0;
    }

    void ArmHeld(int slot, ProbeStart server) {
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(table->slots[slot].lock);
                if (table->slots[slot].armed) {
                    ADD_FAILURE() << "slot " << slot << " armed twice";
                    return;
                }
                ArmSlot(table, slot, server, Request, (uintptr_t)server.row, 0);
                arms[server.row] += 1;
                return;
            }
            if (!NextServer(table, slot, &server)) return;
        }
    }

    void Fill(int slot) {
        ProbeStart server;
        if (NextServer(table, slot, &server)) ArmHeld(slot, server);
        else CheckNoIdleSlotWhileServersWait();
    }

    void CheckNoIdleSlotWhileServersWait() {
        std::lock_guard<std::mutex> hold(table->lock);
        if (table->ready.empty()) return;
        for (uint64_t word : table->idle)
            if (word != 0) idleWhileWaiting += 1;
    }

    void Verdict(const ProbeVerdict& verdict) {
        verdicts[verdict.row] += 1;
        done += 1;
    }

    void Batch() {
        for (int row = 0; row < Servers; ++row) {
            int slot = OfferServer(table, Server(row));
            if (slot != NoSlot) ArmHeld(slot, Server(row));
            if (!WaitForRoom(table)) return;
        }
        WaitAllStarted(table);
    }

    void ProbeThread(int first, int count, unsigned seed) {
        std::mt19937 random(seed);
        while (done < Servers) {
            for (int slot = first; slot < first + count; ++slot) {
                ProbeSlot* probe = &table->slots[slot];
                int hold = 0;
                {
                    std::lock_guard<std::mutex> guard(probe->lock);
                    if (!probe->armed) {
                        hold = probe->handedOver;
                        probe->handedOver = 0;
                    } else if (random() % 4 == 0) {
                        Verdict(ClaimSlot(table, slot, ProbeAlive));
                        hold = 1;
                    }
                }
                if (hold) Fill(slot);
            }
        }
    }

    void Ticker() {
        while (done < Servers) {
            for (int slot = 0; slot < ProbeSlotCount; ++slot) {
                ProbeSlot* probe = &table->slots[slot];
                std::lock_guard<std::mutex> guard(probe->lock);
                ProbeVerdict verdict;
                if (TickSlot(table, slot, &verdict)) {
                    Verdict(verdict);
                    probe->handedOver = 1;
                }
            }
            std::this_thread::yield();
        }
    }

    // Also ends a race gone wrong: past the time limit the run is
    // cancelled, so that every wait returns and the test fails.
    void Watcher() {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(RaceLimitSeconds);
        while (done < Servers) {
            CheckNoIdleSlotWhileServersWait();
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the race did not end: " << done << " verdicts";
                CancelSlots(table);
                done = Servers;
            }
            std::this_thread::yield();
        }
    }
};

TEST_F(ProbeSlotsTest, EveryServerGetsOneVerdictWhileRepliesTimeOutsAndTheBatchRace) {
    for (int timeoutTicks : {1, 2}) {
        SCOPED_TRACE(timeoutTicks);
        table.reset(new ProbeSlotTable());
        BeginSlots(table.get(), OpenRun, ProbeSlotCount, timeoutTicks);
        std::unique_ptr<RaceWorld> world(new RaceWorld(table.get()));
        std::vector<std::thread> threads;
        threads.emplace_back([&] { world->Batch(); });
        const int perThread = ProbeSlotCount / RaceWorld::Threads;
        for (int i = 0; i < RaceWorld::Threads; ++i)
            threads.emplace_back([&, i] { world->ProbeThread(i * perThread, perThread, 1234u + i); });
        threads.emplace_back([&] { world->Ticker(); });
        threads.emplace_back([&] { world->Watcher(); });
        for (std::thread& thread : threads) thread.join();

        int missing = 0, twice = 0, armedTwice = 0;
        for (int row = 0; row < RaceWorld::Servers; ++row) {
            missing += world->verdicts[row] == 0;
            twice += world->verdicts[row] > 1;
            armedTwice += world->arms[row] != 1;
        }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(twice, 0);
        EXPECT_EQ(armedTwice, 0);
        EXPECT_EQ(world->done, (int)RaceWorld::Servers);
        EXPECT_EQ(world->idleWhileWaiting, 0) << "a slot stood idle while servers waited";
        for (ProbeSlot& slot : table->slots) EXPECT_FALSE(slot.armed);
    }
}
