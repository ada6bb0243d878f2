/*
 * Formats connection counts and byte totals for the statistics cells. Traffic steps through
 * 1024-based units until its rounded value fits.
 */
#include "statistics_texts.h"

#include <cstdio>

static const char* const ConnectionsFormat = "%llu / %llu";
static const char* const ByteUnit = "B";
static const char* const LargerUnits[] = {"KB", "MB", "GB", "TB"};
static const int LargerUnitCount = sizeof LargerUnits / sizeof LargerUnits[0];
static const uint64_t UnitStep = 1024;

std::string ConnectionsText(uint64_t open, uint64_t total) {
    char text[64];
    std::snprintf(text, sizeof text, ConnectionsFormat, (unsigned long long)open, (unsigned long long)total);
    return text;
}

std::string TrafficText(uint64_t bytes) {
    char text[64];
    if (bytes < UnitStep) {
        std::snprintf(text, sizeof text, "%llu %s", (unsigned long long)bytes, ByteUnit);
        return text;
    }
    uint64_t unit = UnitStep;
    // Example: 1048575 bytes rounds to 10240 tenths of a KB, which is not below 10240, so the next
    // pass gives 10 tenths of a MB, "1.0 MB".
    for (int i = 0;; ++i, unit *= UnitStep) {
        // Tenths of the unit, rounded half up, without overflow.
        uint64_t tenths = bytes / unit * 10 + (bytes % unit * 10 + unit / 2) / unit;
        // TB is the last unit and takes any size.
        if (tenths < UnitStep * 10 || i == LargerUnitCount - 1) {
            std::snprintf(text, sizeof text, "%llu.%llu %s", (unsigned long long)(tenths / 10),
                          (unsigned long long)(tenths % 10), LargerUnits[i]);
            return text;
        }
    }
}
