#include "relay_statistics.h"

#include <cstdio>
#include <cstring>

#include "address_text.h"
#include "shared_memory.h"

// A text being rewritten is read again at most this often before the reader
// leaves it for its next look (a second later).
static const int ReadAttempts = 1000;

void PortStatisticsName(const char* portText, char name[KernelNameSize]) {
    std::snprintf(name, KernelNameSize, StatisticsNameFormat, portText);
}

void StartStatistics(RelayStatistics* statistics, uint32_t instance) {
    std::memset(statistics, 0, sizeof *statistics);
    statistics->layout = StatisticsLayout;
    statistics->size = sizeof *statistics;
    statistics->instance = instance;
    StoreShared(&statistics->magic, StatisticsMagic);
}

void CountAccepted(RelayStatistics* statistics) { AddShared(&statistics->accepted, 1); }

void CountClosed(RelayStatistics* statistics) { AddShared(&statistics->closed, 1); }

void CountCarried(RelayStatistics* statistics, uint32_t up, uint32_t down) {
    if (up != 0) AddShared(&statistics->bytesUp, up);
    if (down != 0) AddShared(&statistics->bytesDown, down);
}

void CountFailedAttempt(RelayStatistics* statistics) { AddShared(&statistics->failedAttempts, 1); }

// Writes a text that readers may be copying: the number 0 while it changes.
static void RewriteText(uint32_t* number, char* text, const char* value, uint32_t report) {
    StoreShared(number, 0);
    SharedFence();
    std::memset(text, 0, PortServerSize);
    CopyText(text, PortServerSize, value);
    StoreShared(number, report);
}

// The slot of the server: its own, else an unused one, else the oldest,
// whose report is noted as evicted first.
static void NoteFailed(RelayStatistics* statistics, const char* server, uint32_t report) {
    int oldest = 0;
    int unused = -1;
    for (int i = 0; i < FailedServerSlots; ++i) {
        FailedServer* slot = &statistics->failed[i];
        if (slot->report != 0 && SameAddress(slot->server, server)) {
            StoreShared(&slot->report, report);
            return;
        }
        if (slot->report == 0 && unused < 0) unused = i;
        if (slot->report < statistics->failed[oldest].report) oldest = i;
    }
    FailedServer* slot = &statistics->failed[unused >= 0 ? unused : oldest];
    if (unused < 0 && slot->report > statistics->evictedReport) StoreShared(&statistics->evictedReport, slot->report);
    RewriteText(&slot->report, slot->server, server, report);
}

void ReportFailover(RelayStatistics* statistics, const char* served, const char* const failed[], int failedCount) {
    uint32_t report = statistics->newestReport + 1;
    for (int i = 0; i < failedCount; ++i) NoteFailed(statistics, failed[i], report);
    RewriteText(&statistics->servedReport, statistics->served, served, report);
    StoreShared(&statistics->newestReport, report);
    AddShared(&statistics->failovers, 1);
}

void ReportLoginRefused(RelayStatistics* statistics, const char* server, const char* userName) {
    uint32_t number = statistics->newestRefusal + 1;
    if (number == 0) number = 1;  // after 2^32 refusals: 0 means unused
    LoginRefusal* slot = &statistics->refusals[(number - 1) % LoginRefusalSlots];
    StoreShared(&slot->number, 0);
    SharedFence();
    std::memset(slot->server, 0, sizeof slot->server);
    std::memset(slot->userName, 0, sizeof slot->userName);
    CopyText(slot->server, PortServerSize, server);
    CopyText(slot->userName, LoginTextSize, userName);
    StoreShared(&slot->number, number);
    StoreShared(&statistics->newestRefusal, number);
}

static const RelayStatistics* StatisticsIn(const void* view, unsigned viewSize) {
    if (view == nullptr || viewSize < sizeof(RelayStatistics)) return nullptr;
    const RelayStatistics* statistics = (const RelayStatistics*)view;
    if (LoadShared(&statistics->magic) != StatisticsMagic) return nullptr;
    if (LoadShared(&statistics->layout) != StatisticsLayout) return nullptr;
    if (LoadShared(&statistics->size) < sizeof(RelayStatistics)) return nullptr;
    return statistics;
}

int ReadRelayCounters(const void* view, unsigned viewSize, RelayCounters* counters) {
    std::memset(counters, 0, sizeof *counters);
    const RelayStatistics* statistics = StatisticsIn(view, viewSize);
    if (statistics == nullptr) return 0;
    // Closed before accepted: every connection counted closed was counted
    // accepted before, so open never reads below zero.
    uint64_t closed = LoadShared(&statistics->closed);
    uint64_t accepted = LoadShared(&statistics->accepted);
    counters->open = accepted >= closed ? accepted - closed : 0;
    counters->accepted = accepted;
    counters->bytesUp = LoadShared(&statistics->bytesUp);
    counters->bytesDown = LoadShared(&statistics->bytesDown);
    counters->failovers = LoadShared(&statistics->failovers);
    counters->failedAttempts = LoadShared(&statistics->failedAttempts);
    return 1;
}

// Copies a text whose number is wanted (nonzero) and unchanged around the
// copy; returns that number, or 0 when no steady copy was had.
static uint32_t CopySteadyText(const uint32_t* number, const char* text, char copy[PortServerSize]) {
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        uint32_t before = LoadShared(number);
        if (before == 0) return 0;
        CopySharedBytes(copy, text, PortServerSize);
        SharedFence();
        if (LoadShared(number) == before) {
            copy[PortServerSize - 1] = '\0';
            return before;
        }
    }
    return 0;
}

static void AddFailed(FailoverNews* news, const char* server) {
    for (int i = 0; i < news->failedCount; ++i) {
        if (SameAddress(news->failed[i], server)) return;
    }
    if (news->failedCount < FailedServerSlots) CopyText(news->failed[news->failedCount++], PortServerSize, server);
}

static void AddRefused(FailoverNews* news, const LoginRefusal* copy) {
    for (int i = 0; i < news->refusedCount; ++i) {
        if (SameAddress(news->refused[i].server, copy->server) &&
            std::strcmp(news->refused[i].userName, copy->userName) == 0)
            return;
    }
    if (news->refusedCount >= LoginRefusalSlots) return;
    RefusedLogin* refused = &news->refused[news->refusedCount++];
    CopyText(refused->server, PortServerSize, copy->server);
    CopyText(refused->userName, LoginTextSize, copy->userName);
}

// Reads the refusals after *seen, oldest first, and moves *seen on to the
// last one read whole; one being rewritten stops the read until next time.
static void ReadLoginRefusals(const RelayStatistics* statistics, uint32_t* seen, FailoverNews* news) {
    uint32_t newest = LoadShared(&statistics->newestRefusal);
    if (newest < *seen) *seen = 0;  // not what this relay ever wrote: read it afresh
    uint32_t first = *seen + 1;
    if (newest - *seen > (uint32_t)LoginRefusalSlots) {
        first = newest - LoginRefusalSlots + 1;
        news->refusalsMissed = 1;
    }
    for (uint32_t number = first; number <= newest && number != 0; ++number) {
        const LoginRefusal* slot = &statistics->refusals[(number - 1) % LoginRefusalSlots];
        uint32_t before = LoadShared(&slot->number);
        if (before == 0) return;  // being rewritten
        if (before != number) {   // overwritten by a newer one meanwhile
            news->refusalsMissed = 1;
            *seen = number;
            continue;
        }
        LoginRefusal copy;
        CopySharedBytes(&copy, slot, sizeof copy);
        SharedFence();
        if (LoadShared(&slot->number) != number) return;
        copy.server[PortServerSize - 1] = '\0';
        copy.userName[LoginTextSize - 1] = '\0';
        AddRefused(news, &copy);
        *seen = number;
    }
}

int ReadFailoverNews(const void* view, unsigned viewSize, FailoverCursor* cursor, FailoverNews* news) {
    std::memset(news, 0, sizeof *news);
    const RelayStatistics* statistics = StatisticsIn(view, viewSize);
    if (statistics == nullptr) return 0;
    FailoverCursor at = *cursor;
    uint32_t instance = LoadShared(&statistics->instance);
    if (at.instance != instance) {
        at.instance = instance;
        at.seen = 0;
        at.refusalsSeen = 0;
    }
    ReadLoginRefusals(statistics, &at.refusalsSeen, news);
    cursor->instance = at.instance;
    cursor->seen = at.seen;
    cursor->refusalsSeen = at.refusalsSeen;
    uint32_t newest = LoadShared(&statistics->newestReport);
    if (newest < at.seen) at.seen = 0;  // not what this relay ever wrote: read it afresh
    if (newest == at.seen) {
        *cursor = at;
        return 1;
    }
    // The served text may already be a newer report's: then that report is
    // the newest read.
    uint32_t served = CopySteadyText(&statistics->servedReport, statistics->served, news->servedBy);
    if (served < newest) {
        news->servedBy[0] = '\0';
        return 1;  // being rewritten: the next read takes it, the cursor stays
    }
    newest = served;
    news->moved = 1;
    for (int i = 0; i < FailedServerSlots; ++i) {
        const FailedServer* slot = &statistics->failed[i];
        uint32_t report = LoadShared(&slot->report);
        if (report <= at.seen || report > newest) continue;
        char server[PortServerSize];
        uint32_t steady = CopySteadyText(&slot->report, slot->server, server);
        if (steady > at.seen && steady <= newest) AddFailed(news, server);
    }
    news->missed = LoadShared(&statistics->evictedReport) > at.seen;
    at.seen = newest;
    *cursor = at;
    return 1;
}
