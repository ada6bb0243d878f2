// What a server row shows and what the catalogue file stores of it: the one
// place where a server's values become texts and codes, and back.
#pragma once

#include <string>

#include "proxy_server.h"

// The status codes of the catalogue file; Testing is stored as Untested.
enum StatusCode { StatusCodeUntested = 0, StatusCodeDead = 1, StatusCodeAlive = 2, StatusCodeLoginRefused = 3 };

// Images of the status icon list.
enum StatusImage { ImageAlive = 0, ImageDead = 1, ImageOther = 2, ImageLoginRefused = 3 };

// The icon of a status: 0 for Alive, 1 for Dead, 3 for Login refused, 2
// for any other.
int StatusIcon(ServerStatus status);

// The status a catalogue file's code stands for (StatusUnknown for any code
// but 0 to 3), and the code a status is stored as ("" for StatusUnknown).
ServerStatus StatusOfCode(int code);
const char* StatusCodeText(ServerStatus status);
// The type a catalogue file's code stands for (Http for 0, Socks for any
// other value), and the code a type is stored as.
ServerType TypeOfCode(int code);
const char* TypeCodeText(ServerType type);

// A row's texts, as the list shows them and the catalogue file stores the
// delay and the last check: "Http" or "Socks"; "Untested", "Testing",
// "Alive", "Dead", "Login refused" or empty; the delay in decimal milliseconds or empty; the
// last check as "year.month.day hour:minute" without leading zeros or
// empty; each of the last two as written when the file gave it so. The
// Login column shows the user name, never the password.
const char* TypeText(ServerType type);
const char* StatusText(ServerStatus status);
std::string DelayText(const ProxyServer& server);
std::string LastCheckText(const ProxyServer& server);
std::string FormatCheckTime(const CheckTime& time);
// The text of a column.
std::string ServerCellText(const ProxyServer& server, int column);
// The delay as sorting compares it: the decimal value its text starts with,
// 0 for none.
int DelaySortValue(const ProxyServer& server);

// A catalogue file's delay and last-check fields into the server: a value
// the manager writes reads as that value, anything else is kept as written.
void ReadDelayField(const char* text, ProxyServer* server);
void ReadLastCheckField(const char* text, ProxyServer* server);
