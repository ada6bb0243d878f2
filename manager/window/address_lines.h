// The texts of a list's servers for files and the clipboard: Export and
// Copy Server Address write each Server cell followed by CR LF, nothing
// else; Copy with Login each server's URL, login and all.
#pragma once

#include <string>
#include <vector>

#include "../catalogue/proxy_server.h"

// Every row, first to last.
std::string AddressLines(const ServerList& list);
// The given rows, in the order given (rows that do not exist are passed over).
std::string AddressLines(const ServerList& list, const std::vector<int>& rows);
// The given rows as Copy with Login puts them on the clipboard: each
// server's URL (ServerUrl: scheme, percent-escaped "user:password@" of a
// login, address), which Import reads back, followed by CR LF.
std::string LoginLines(const ServerList& list, const std::vector<int>& rows);
