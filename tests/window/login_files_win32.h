// Catalogue files with logins for the tests of the real manager, made and
// read with the catalogue's own code and the user's real protection; kept
// apart so that the tests' own names do not meet the catalogue's.
#pragma once

#include <string>
#include <utility>
#include <vector>

// proxylist.dat as the manager writes it: a server without a login
// (127.0.0.8:1080, Socks), then one row of the address for each
// (user name, password), the passwords protected with the given entropy
// (nullptr: the product's own; another plays another computer).
std::string LoginCatalogueText(const char* address, const std::vector<std::pair<std::string, std::string>>& logins,
                               const char* entropy);

// "address|user name|password" of every row of My Proxy Servers, as the
// manager would read the text here.
std::vector<std::string> StoredLogins(const std::string& text);

// Every form in which a password could be read from a file without the
// user's key: as it is, in Base64 (also as "user:password", the proxy
// login), in hex of either case, in UTF-16 and percent-escaped.
std::vector<std::string> PasswordForms(const std::string& userName, const std::string& password);
