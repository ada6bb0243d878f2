// The limits of a server's login, checked wherever a login enters the
// catalogue: the dialogs, the import, the catalogue file.
#pragma once

#include <string>

#include "proxy_server.h"

// 1 to 255 bytes, none of them ':', CR, LF or NUL.
int IsValidUserName(const std::string& userName);
// 0 to 255 bytes, none of them CR, LF or NUL.
int IsValidPassword(const std::string& password);
// No login at all (both empty), or a valid user name with a valid password.
int IsValidLogin(const ServerLogin& login);
