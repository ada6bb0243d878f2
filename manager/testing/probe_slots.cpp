/*
 * Keeps the idle-slot bitmap, the queue of ready servers, the queued names and the lookup count
 * under the table lock, and the arm, claim and drop steps that callers run under each slot's own
 * lock. A server offered takes the lowest idle slot or waits in ready; whoever frees a slot calls
 * NextServer, which gives it the front of ready or marks it idle again. The condition variable
 * wakes the batch (room, all started), the lookup threads (a name, stop) and every wait at cancel.
 */
#include "probe_slots.h"

#include <cstring>

static const int BitsPerWord = 64;

ProbeSlotTable::ProbeSlotTable() {
    // Every bit set: all slots idle from the start.
    for (uint64_t& word : idle) word = ~(uint64_t)0;
}

static void SetIdle(ProbeSlotTable* table, int slot) {
    table->idle[slot / BitsPerWord] |= (uint64_t)1 << (slot % BitsPerWord);
}

// The lowest idle slot below the run's probes, no longer idle; NoSlot when
// there is none. Table lock held.
static int TakeIdleSlot(ProbeSlotTable* table) {
    // Only words holding slots below probes are scanned: with probes 100, words 0 and 1, and
    // reaching slot 100 in word 1 ends the search with NoSlot.
    for (int word = 0; word * BitsPerWord < table->probes; ++word) {
        uint64_t bits = table->idle[word];
        // The bits shift down as the bit index rises, so the loop ends early once no higher idle
        // bit is left.
        for (int bit = 0; bits != 0 && bit < BitsPerWord; ++bit, bits >>= 1) {
            int slot = word * BitsPerWord + bit;
            if (slot >= table->probes) return NoSlot;
            if ((bits & 1) == 0) continue;
            table->idle[word] &= ~((uint64_t)1 << bit);
            return slot;
        }
    }
    return NoSlot;
}

static int AllStarted(const ProbeSlotTable* table) { return table->ready.empty() && table->lookups == 0; }

// The new run number makes OfferServer, QueueName, NameDone and MayArm ignore servers and names of
// earlier runs; cancelled back to 0 opens the run.
void BeginSlots(ProbeSlotTable* table, int run, int probes, int timeoutTicks) {
    std::lock_guard<std::mutex> hold(table->lock);
    table->run = run;
    table->probes = ProbeCountInRange(probes);
    table->timeoutTicks = timeoutTicks;
    table->ready.clear();
    table->names.clear();
    table->lookups = 0;
    table->cancelled = 0;
}

void CancelSlots(ProbeSlotTable* table) {
    table->cancelled = 1;
    std::lock_guard<std::mutex> hold(table->lock);
    table->ready.clear();
    // Only the names still queued are taken off the count; those already in a lookup thread's
    // hands stay counted.
    table->lookups -= (int)table->names.size();
    table->names.clear();
    table->changed.notify_all();
}

void StopSlots(ProbeSlotTable* table) {
    std::lock_guard<std::mutex> hold(table->lock);
    table->stopping = 1;
    table->changed.notify_all();
}

int OfferServer(ProbeSlotTable* table, const ProbeStart& server) {
    std::lock_guard<std::mutex> hold(table->lock);
    if (table->cancelled || server.run != table->run) return NoSlot;
    int slot = TakeIdleSlot(table);
    if (slot == NoSlot) table->ready.push_back(server);
    return slot;
}

int WaitForRoom(ProbeSlotTable* table) {
    std::unique_lock<std::mutex> hold(table->lock);
    // Under 64 waiting it returns at once; at 64 or more it waits until 32 or fewer remain, the
    // size at which NextServer notifies.
    if ((int)table->ready.size() < ReadyServersAhead) return !table->cancelled;
    // Woken when half the queue has gone: not for every slot freed.
    table->changed.wait(hold, [&] { return table->cancelled || (int)table->ready.size() <= ReadyServersAhead / 2; });
    return !table->cancelled;
}

int WaitAllStarted(ProbeSlotTable* table) {
    std::unique_lock<std::mutex> hold(table->lock);
    table->changed.wait(hold, [&] { return table->cancelled || AllStarted(table); });
    return !table->cancelled;
}

void QueueName(ProbeSlotTable* table, const ProbeName& name) {
    std::lock_guard<std::mutex> hold(table->lock);
    if (table->cancelled || name.run != table->run) return;
    table->names.push_back(name);
    table->lookups += 1;
    table->changed.notify_all();
}

int NextName(ProbeSlotTable* table, ProbeName* name) {
    std::unique_lock<std::mutex> hold(table->lock);
    table->changed.wait(hold, [&] { return table->stopping || !table->names.empty(); });
    // Stopping wins over queued names, which are left in the queue.
    if (table->stopping) return 0;
    *name = table->names.front();
    table->names.pop_front();
    return 1;
}

void NameDone(ProbeSlotTable* table, int run) {
    std::lock_guard<std::mutex> hold(table->lock);
    // A lookup of an earlier run leaves the open run's count alone, and the zero check keeps the
    // count from going below zero.
    if (run != table->run || table->lookups == 0) return;
    table->lookups -= 1;
    if (AllStarted(table)) table->changed.notify_all();
}

int NextServer(ProbeSlotTable* table, int slot, ProbeStart* next) {
    std::lock_guard<std::mutex> hold(table->lock);
    // A slot at or above the run's probes goes idle instead of being filled, and TakeIdleSlot
    // never hands it out; at cancel every freed slot goes idle.
    if (table->cancelled || slot >= table->probes || table->ready.empty()) {
        SetIdle(table, slot);
        return 0;
    }
    *next = table->ready.front();
    table->ready.pop_front();
    // Wakes WaitForRoom when the queue falls to half, and WaitAllStarted when the last server
    // leaves with no lookups left.
    if ((int)table->ready.size() == ReadyServersAhead / 2 || AllStarted(table)) table->changed.notify_all();
    return 1;
}

void ReleaseSlot(ProbeSlotTable* table, int slot) {
    std::lock_guard<std::mutex> hold(table->lock);
    SetIdle(table, slot);
}

int MayArm(const ProbeSlotTable* table, const ProbeStart& server) {
    return !table->cancelled && server.run == table->run;
}

void ArmSlot(ProbeSlotTable* table, int slot, const ProbeStart& server, const std::string& request, uintptr_t socket,
             uint32_t tick) {
    ProbeSlot* armed = &table->slots[slot];
    armed->armed = 1;
    armed->probe = server;
    armed->socket = socket;
    armed->age = 0;
    armed->startTick = tick;
    armed->exchange = MakeExchange(server.type, server.login, request);
    armed->replyTick = 0;
    armed->handedOver = 0;
}

ProbeOutcome SlotReplied(ProbeSlotTable* table, int slot, const unsigned char* bytes, size_t length, uint32_t tick,
                         std::string* send) {
    ProbeSlot* replied = &table->slots[slot];
    return FeedTimedExchange(&replied->exchange, bytes, length, tick, &replied->replyTick, send);
}

static void FreeSlot(ProbeSlot* slot) {
    slot->armed = 0;
    slot->socket = NoSocket;
    slot->age = 0;
    slot->exchange = ProbeExchange{};
}

ProbeVerdict ClaimSlot(ProbeSlotTable* table, int slot, ProbeOutcome outcome) {
    ProbeSlot* claimed = &table->slots[slot];
    // Ticks are unsigned, so the difference holds across wrap: start 1000 and reply 1250 give 250.
    // The verdict is built before FreeSlot clears the probe.
    int delay = ExchangeHeardFrom(claimed->exchange) ? (int)(claimed->replyTick - claimed->startTick) : -1;
    ProbeVerdict verdict = {claimed->probe.run, claimed->probe.row, outcome, delay};
    // The idle bit stays clear: the caller holds the slot and passes it to NextServer or
    // ReleaseSlot.
    FreeSlot(claimed);
    return verdict;
}

void DropSlot(ProbeSlotTable* table, int slot) { FreeSlot(&table->slots[slot]); }

int TickSlot(ProbeSlotTable* table, int slot, ProbeVerdict* verdict) {
    ProbeSlot* ticked = &table->slots[slot];
    // Every slot ages on each tick, armed or not; ArmSlot resets age to 0, and the equality test
    // fires the time-out once, on the tick age reaches timeoutTicks.
    ticked->age += 1;
    if (!ticked->armed || ticked->age != table->timeoutTicks) return 0;
    *verdict = ClaimSlot(table, slot, FinalOutcome(ticked->exchange));
    return 1;
}
