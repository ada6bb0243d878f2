#include "upstream_server.h"

#include <cstring>

#include "../shared/address_text.h"
#include "../shared/number_text.h"
#include "../shared/port_table.h"

static const int HighestPort = 65535;

static int IsPortInRange(int port) { return port >= 1 && port <= HighestPort; }

UpstreamServer ParseUpstreamServer(const char* server) {
    UpstreamServer result;
    if (std::strcmp(server, NoServerText) == 0) {
        CopyText(result.host, UpstreamHostSize, "0.0.0.0");
        result.port = 0;
        result.usable = 0;
        return result;
    }
    CopyText(result.host, UpstreamHostSize, server);
    int hasColon = std::strchr(result.host, ':') != nullptr;
    result.port = ReadNumber(SplitHostPort(result.host));
    result.usable = hasColon && IsPortInRange(result.port);
    return result;
}

int ReadDottedAddress(const char* host, uint32_t* address) {
    unsigned char bytes[4];
    const char* p = host;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return 0;
        int value = 0, digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) {
            value = value * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return 0;
        bytes[part] = (unsigned char)value;
    }
    if (*p != '\0') return 0;
    // The bytes in memory order are network byte order.
    std::memcpy(address, bytes, sizeof bytes);
    return 1;
}

int RelayPortFromArgument(const char* argument) {
    int port = ReadNumber(argument);
    return IsPortInRange(port) ? port : 0;
}
