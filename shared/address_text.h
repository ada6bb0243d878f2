// Address texts: a host (name or dotted IPv4 address), a colon and a decimal
// port number, e.g. 10.0.0.5:3128. The host is everything before the first
// ':', the port everything after it.
#pragma once

// Splits an address text in place: the first ':' becomes a terminator, so
// text then holds the host part. Returns the port part; a text without ':'
// is all host and its port part is empty.
char* SplitHostPort(char* text);

// Reads a host text that is a dotted IPv4 address: four decimal numbers of
// 0 to 255 joined by '.', nothing around them. Leading zeros are allowed and
// read in decimal ("010.0.0.1" is 10.0.0.1, as zero-padded lists mean it),
// never in octal as a name lookup reads them; both programs read an address
// here before any lookup, so that a server probed is the server relayed to.
// The four bytes in order, first number first (network byte order); 0 for
// any other text, which is a name to look up.
int ReadDottedAddress(const char* host, unsigned char address[4]);

// Copies at most size - 1 characters of source into destination and always
// terminates it (size must be at least 1).
void CopyText(char* destination, unsigned size, const char* source);

// An ASCII upper-case letter as lower case; any other byte as it is.
char LowerAscii(char c);

// Lower-case and upper-case ASCII letters compare equal; other bytes as they are.
int EqualIgnoringCase(const char* a, const char* b);

// Whether two address texts name the same server: host parts equal without
// regard to case, port parts equal as texts. Texts longer than a port entry
// holds (63 characters) are compared by their first 63.
int SameAddress(const char* a, const char* b);
