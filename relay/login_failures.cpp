/*
 * Keeps a fixed table of each address's recent wrong-login times and its bar. CountWrongLogin
 * finds or takes an entry and records the time in a ring of LoginFailureLimit slots. It bars the
 * address when the ring is full and its oldest time is within the window. IsAddressBarred only
 * looks the entry up. Both clear a bar that has run out through BarOver, with no timer of their
 * own.
 */
#include "login_failures.h"

#include <cstring>

void ClearLoginFailures(LoginFailures* failures) { std::memset(failures, 0, sizeof *failures); }

static AddressFailures* Find(LoginFailures* failures, uint32_t address) {
    for (AddressFailures& entry : failures->addresses) {
        if (entry.used && entry.address == address) return &entry;
    }
    return nullptr;
}

// Whether the bar has run out by now; clears it when it has.
static int BarOver(AddressFailures* entry, RelayTicks now) {
    // Example: barred at 1000 and now 61000, the 60000 elapsed is not below LoginBarTime, so the
    // bar ends and the count restarts at zero.
    if (!entry->barred || now - entry->barredAt < LoginBarTime) return 0;
    entry->barred = 0;
    entry->count = 0;
    return 1;
}

// How long ago the entry's last wrong login was, a barred entry counting as
// most recent.
static RelayTicks Age(const AddressFailures& entry, RelayTicks now) {
    return entry.barred ? 0 : now - entry.times[entry.newest];
}

static AddressFailures* Take(LoginFailures* failures, uint32_t address, RelayTicks now) {
    // chosen starts at entry 0, so when no entry is older than the first, the first entry is
    // reused.
    AddressFailures* chosen = &failures->addresses[0];
    for (AddressFailures& entry : failures->addresses) {
        if (!entry.used) {
            chosen = &entry;
            break;
        }
        // Expired bars are cleared first, so those entries compete by age instead of counting as
        // newest.
        BarOver(&entry, now);
        if (Age(entry, now) > Age(*chosen, now)) chosen = &entry;
    }
    std::memset(chosen, 0, sizeof *chosen);
    chosen->used = 1;
    chosen->address = address;
    return chosen;
}

void CountWrongLogin(LoginFailures* failures, uint32_t address, RelayTicks now) {
    AddressFailures* entry = Find(failures, address);
    if (entry == nullptr) entry = Take(failures, address, now);
    BarOver(entry, now);
    // Wrong logins during a bar are not recorded, so they do not lengthen it.
    if (entry->barred) return;
    // The first wrong login, or the first after a bar, goes into slot 0.
    entry->newest = entry->count == 0 ? 0 : (entry->newest + 1) % LoginFailureLimit;
    entry->times[entry->newest] = now;
    if (entry->count < LoginFailureLimit) ++entry->count;
    if (entry->count < LoginFailureLimit) return;
    // The oldest of the last LoginFailureLimit is the slot after the newest.
    RelayTicks oldest = entry->times[(entry->newest + 1) % LoginFailureLimit];
    // Example: ten wrong logins from 0 s to 9 s have their oldest at 0 s, under 60 s before now,
    // so the address is barred.
    if (now - oldest < LoginFailureWindow) {
        entry->barred = 1;
        entry->barredAt = now;
    }
}

int IsAddressBarred(LoginFailures* failures, uint32_t address, RelayTicks now) {
    AddressFailures* entry = Find(failures, address);
    if (entry == nullptr) return 0;
    BarOver(entry, now);
    return entry->barred;
}
