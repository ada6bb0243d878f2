/*
 * Turns an upstream host text into its first IPv4 address with gethostbyname, and gives 0 when
 * nothing resolves.
 */
#include "host_lookup_win32.h"

#include <windows.h>

u_long ResolveUpstreamHost(const char* host) {
    hostent* entry = gethostbyname(host);
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) return 0;
    u_long address;
    CopyMemory(&address, entry->h_addr_list[0], sizeof address);
    return address;
}
