/*
 * Builds two status-bar texts, one from a server list's rows and one from a count of unreadable
 * passwords, each formatted into a 96-byte buffer.
 */
#include "status_counts.h"

#include <cstdio>

#include "../catalogue/catalogue_texts.h"
#include "window_texts.h"

std::string ServerCountsText(const ServerList& list) {
    int socks = 0, http = 0;
    for (int row = 0; row < list.Count(); ++row) {
        // Any row whose type is not Socks counts as Http.
        if (list.Row(row).type == Socks) ++socks;
        else ++http;
    }
    char text[96];
    std::snprintf(text, sizeof text, ServerCountsFormat, list.Count(), socks, http);
    return text;
}

std::string UnreadPasswordsText(int count) {
    if (count <= 0) return std::string();
    if (count == 1) return UnreadPasswordText;
    char text[96];
    std::snprintf(text, sizeof text, UnreadPasswordsFormat, count);
    return text;
}
