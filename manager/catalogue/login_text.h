// Logins written as text: the percent-escapes of URLs ("%40" for '@'), used
// where a user name or password stands inside a longer text (an import
// line, "Copy with Login", the catalogue file's user-name field).
#pragma once

#include <cstddef>
#include <string>

// Every byte but the letters, digits, '-', '.', '_' and '~' as '%' and two
// upper-case hex digits: the text can then stand between any separators.
std::string PercentEscape(const std::string& text);

// "%" and two hex digits (either case) as their byte; a '%' without two hex
// digits after it stays as it is.
std::string PercentDecode(const char* text, size_t length);
