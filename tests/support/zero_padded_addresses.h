// Address texts with zero-padded numbers, as some server lists write them:
// the loopback address their numbers name in decimal, and the one a name
// lookup gives them (leading zeros read in octal). The probe and relay
// tests put a server on each and expect only the first to be reached.
#pragma once

struct ZeroPaddedAddress {
    const char* text;
    const char* meant;  // read in decimal
    const char* octal;  // read by the name lookup
};

const ZeroPaddedAddress ZeroPaddedAddresses[] = {
    {"127.0.0.010", "127.0.0.10", "127.0.0.8"},
    {"127.000.001.012", "127.0.1.12", "127.0.1.10"},
    {"127.0.0.0100", "127.0.0.100", "127.0.0.64"},
};
