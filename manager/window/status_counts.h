#pragma once

#include <string>

#include "../catalogue/proxy_server.h"

// "Total: %d   Socks: %d   Http: %d" for a server list, by the rows' types.
std::string ServerCountsText(const ServerList& list);

// The status bar after the load when passwords of the catalogue could not
// be read on this computer: "N passwords could not be read on this
// computer" ("1 password ..." for one); empty for none.
std::string UnreadPasswordsText(int count);
