// The texts of a mapped port's statistics cells.
#pragma once

#include <cstdint>
#include <string>

// "open / total", e.g. "3 / 1204".
std::string ConnectionsText(uint64_t open, uint64_t total);

// A count of bytes in 1024-based units, one decimal beyond bytes: "0 B",
// "950 B", "12.4 KB", "3.1 MB", "1.2 GB", up to TB. A value that rounds to
// 1024 of a unit is shown in the next one ("1.0 MB", never "1024.0 KB").
std::string TrafficText(uint64_t bytes);
