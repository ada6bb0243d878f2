// Base64 (RFC 4648, with '=' padding): bytes as a text that a header line
// can carry, such as the "user:password" of an HTTP Basic login.
#pragma once

#include <string>

// Every 3 bytes as 4 characters of A-Z, a-z, 0-9, '+' and '/'; the last 1
// or 2 bytes padded with '=' to 4 characters. Empty for no bytes.
std::string Base64Encode(const std::string& bytes);
