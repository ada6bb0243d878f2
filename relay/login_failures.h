// The wrong port logins each address of another computer has given: an
// address that gives LoginFailureLimit wrong logins within
// LoginFailureWindow is barred for LoginBarTime, so that a password cannot
// be guessed at network speed. A small table of the addresses heard from
// last; the caller gives the clock and holds a lock around each call when
// several threads share the table.
#pragma once

#include <cstdint>

#include "half_close.h"

const int LoginFailureLimit = 10;
const RelayTicks LoginFailureWindow = 60 * 1000;
const RelayTicks LoginBarTime = 60 * 1000;
// Addresses the table follows at once; a new address takes the place of
// the one whose last wrong login is oldest, a barred one last.
const int LoginFailureAddresses = 256;

struct AddressFailures {
    int used;
    uint32_t address;  // an IPv4 address, in whatever byte order the caller keeps
    int count;         // wrong logins kept in times, up to LoginFailureLimit
    int newest;        // the slot of times written last
    RelayTicks times[LoginFailureLimit];
    int barred;
    RelayTicks barredAt;
};

struct LoginFailures {
    AddressFailures addresses[LoginFailureAddresses];
};

void ClearLoginFailures(LoginFailures* failures);

// A wrong login from address at now; bars the address when it is the
// LoginFailureLimit-th within LoginFailureWindow.
void CountWrongLogin(LoginFailures* failures, uint32_t address, RelayTicks now);

// Whether the address is barred at now.
int IsAddressBarred(LoginFailures* failures, uint32_t address, RelayTicks now);
