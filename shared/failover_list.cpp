/*
 * Publishes each port entry's fail-over candidates in the shared mapping and reads them back. The
 * manager builds FailoverCandidates with ClearCandidates and AddCandidate. WriteFailoverList or
 * ClearFailoverList then go through ListAt and WriteList. On the relay's side, ReadFailoverList
 * copies a list between two equal even sequence reads and checks it in TakeCopy. List i lies at
 * FailoverListsOffset plus i lists.
 */
#include "failover_list.h"

#include <cstring>

#include "address_text.h"
#include "shared_memory.h"

// A write takes microseconds; a reader that finds one in progress this many
// times in a row gives up until the manager's next signal.
static const int ReadAttempts = 1000;

static FailoverList* ListAt(void* view, unsigned viewSize, int entry) {
    // An out-of-range entry, a null view, or a view too small for all the lists gives null, and
    // callers then touch nothing.
    if (view == nullptr || entry < 0 || entry >= PortEntryCount) return nullptr;
    if (viewSize < FailoverListsOffset + PortEntryCount * sizeof(FailoverList)) return nullptr;
    return (FailoverList*)((char*)view + FailoverListsOffset) + entry;
}

void ClearCandidates(FailoverCandidates* candidates) { std::memset(candidates, 0, sizeof *candidates); }

int AddCandidate(FailoverCandidates* candidates, const char* server) {
    if (candidates->count < 0 || candidates->count >= FailoverCandidateCount) return 0;
    // Texts that would be cut are refused rather than stored shortened.
    if (server[0] == '\0' || !FitsPortEntry(server)) return 0;
    for (int i = 0; i < candidates->count; ++i) {
        if (SameAddress(candidates->servers[i], server)) return 0;
    }
    CopyText(candidates->servers[candidates->count], PortServerSize, server);
    ++candidates->count;
    return 1;
}

static void WriteList(FailoverList* list, int port, const FailoverCandidates* candidates) {
    // Setting the low bit makes the value odd even after an interrupted write: 4 becomes 5 and
    // then 6, while 5 stays 5 and then becomes 6.
    uint32_t odd = LoadShared(&list->sequence) | 1;
    StoreShared(&list->sequence, odd);
    SharedFence();
    int count = candidates->count;
    if (count < 0) count = 0;
    if (count > FailoverCandidateCount) count = FailoverCandidateCount;
    list->port = port;
    list->enabled = candidates->enabled != 0;
    list->count = count;
    // Whole slots are zeroed, so no earlier server's text remains past a terminator or past the
    // count.
    std::memset(list->servers, 0, sizeof list->servers);
    for (int i = 0; i < count; ++i) CopyText(list->servers[i], PortServerSize, candidates->servers[i]);
    StoreShared(&list->sequence, odd + 1);
}

int WriteFailoverList(void* view, unsigned viewSize, int entry, int port, const FailoverCandidates* candidates) {
    FailoverList* list = ListAt(view, viewSize, entry);
    if (list == nullptr) return 0;
    WriteList(list, port, candidates);
    return 1;
}

int ClearFailoverList(void* view, unsigned viewSize, int entry) {
    FailoverList* list = ListAt(view, viewSize, entry);
    if (list == nullptr) return 0;
    FailoverCandidates none;
    ClearCandidates(&none);
    WriteList(list, 0, &none);
    return 1;
}

// The copy as the relay may use it: the count within its bounds, every text
// terminated, and nothing of a list that is off or names another port.
static int TakeCopy(const FailoverList* copy, int port, FailoverCandidates* candidates) {
    // Port 0 matches nothing, and a list left from an earlier port of the entry is refused.
    if (port == 0 || copy->port != port) return 0;
    candidates->enabled = copy->enabled != 0;
    int count = copy->count;
    if (count < 0) count = 0;
    if (count > FailoverCandidateCount) count = FailoverCandidateCount;
    candidates->count = count;
    for (int i = 0; i < count; ++i) {
        std::memcpy(candidates->servers[i], copy->servers[i], PortServerSize);
        // The shared bytes are not relied on to hold a terminator, so one is forced.
        candidates->servers[i][PortServerSize - 1] = '\0';
    }
    return 1;
}

int ReadFailoverList(const void* view, unsigned viewSize, int entry, int port, FailoverCandidates* candidates) {
    ClearCandidates(candidates);
    const FailoverList* list = ListAt((void*)view, viewSize, entry);
    if (list == nullptr) return 0;
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        uint32_t before = LoadShared(&list->sequence);
        if (before & 1) continue;
        FailoverList copy;
        CopySharedBytes(&copy, list, sizeof copy);
        SharedFence();
        // A changed sequence means a write overlapped the copy; the copy is discarded and read
        // again.
        if (LoadShared(&list->sequence) != before) continue;
        if (TakeCopy(&copy, port, candidates)) return 1;
        ClearCandidates(candidates);
        return 0;
    }
    return 0;
}
