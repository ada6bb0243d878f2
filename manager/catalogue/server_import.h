// File > "Import from text file": the lines of a text file that read as
// servers, for the current category. The file arrives in chunks split
// anywhere; only a bounded start of each line is ever held, so files of any
// size (one enormous line among them) take little memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "proxy_catalogue.h"

// A line, blanks (space, tab) before it skipped, may start with a scheme:
// "http://" (Http, as a line without one is), "socks5://", "socks5h://" or
// "socks://" (Socks), letters in any case. What follows, up to the first
// blank, is the entry; the rest of the line is dropped (a comment, a country
// code). The entry is one of:
//   host:port
//   user:password@host:port
//   host:port:user:password
//   host:port@user:password
// A host holds only letters, digits, '.', '-' and '_'; a port is 1 to 5
// digits, kept as written, with a value from 1 to 65535; the address (host,
// ':', digits) fits a row, 255 characters. After the port of "host:port" and
// of "user:password@host:port" anything but ':' or '@' ends the address (a
// '/', a ';' field list). The user name ends at its first ':' (it holds
// none); the password holds the rest, ':' and '@' too: up to the last '@'
// in "user:password@host:port", to the entry's end in the other two. With a
// scheme, "user:password@" is a URL's and its percent-escapes are decoded
// ("%40" is '@', "%3A" is ':', "%20" a blank). An entry that reads both as
// "user:password@host:port" and as one of the forms that start with the
// host is taken the first way when a scheme leads it (it is a URL), and
// without one unless only the other way's host holds a '.' (user names
// seldom do, hosts nearly always). Entries that read as none of
// these are junk, and so are: a login outside its limits (server_login.h),
// another scheme ("https://", a scheme twice), and "host:port:user:password"
// holding "::" (an IPv6 address).
// Returns 1 and fills server (status Untested) when the line reads as one,
// else 0 and leaves it alone. Only the line's first ImportLineBytes bytes
// (blanks before it not counted) are read: the longest server line fits.
int ReadImportLine(const char* line, size_t length, ProxyServer* server);

extern const size_t ImportLineBytes;

// The server as a line that ReadImportLine reads back as the same address,
// type and login: "http://" or "socks5://", for a server with a login the
// percent-escaped user name, ':', the percent-escaped password and '@', then
// the address.
std::string ServerUrl(const ProxyServer& server);

// Reads a text file's lines as it arrives, in chunks split anywhere: lines
// by the shared line-break rule (a CR at the end of one chunk and an LF at
// the start of the next are one break).
class ServerImport {
public:
    ServerImport();
    void Feed(const char* bytes, size_t count);
    // Ends the last line, which has no break after it.
    void Finish();
    // The non-blank lines read, servers and junk.
    int LinesRead() const { return linesRead; }
    // In file order, status Untested.
    const std::vector<ProxyServer>& Servers() const { return servers; }
    // The room the line being read takes: it does not grow with the line.
    size_t LineBytesHeld() const { return line.capacity(); }

private:
    void Keep(const char* bytes, size_t count);
    void EndLine();

    std::string line;  // the line so far from its first non-blank byte, bounded
    int linesRead;
    std::vector<ProxyServer> servers;
};

// The status bar's text after an import: "Imported 2 of 5 servers".
std::string ImportedText(int added, int read);
