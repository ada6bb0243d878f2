// The head of an HTTP message as a proxy-mode port reads it, from a client
// or from an upstream server: its end, its lines and its header fields.
// Lines may end in CR LF or in a bare LF.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The most bytes a head may take, its empty line included.
const size_t MostHeadBytes = 16 * 1024;

// Where the head that begins bytes ends: the offset just past its empty
// line, or 0 while no whole head has come. *scanned keeps how far earlier
// calls have looked (0 at first), so that a head arriving a byte at a time
// is looked through once.
size_t FindHeadEnd(const std::string& bytes, size_t* scanned);

// The lines of a head without their line ends, the empty line left out.
// 0 when a line holds a control byte other than a tab (a CR inside a line,
// a NUL): such a head is refused, so that no line can be read as two.
int SplitHeadLines(const std::string& head, std::vector<std::string>* lines);

struct HeaderField {
    std::string name;
    std::string value;  // without the spaces and tabs around it
};

// "Name: value"; 0 when the line has no colon, or its name is empty, holds
// a byte other than a token's or is followed by space (a folded line, which
// begins with a space or a tab, is refused so).
int ReadHeaderField(const std::string& line, HeaderField* field);

// Whether a header field's name is the given one, letter case ignored.
int IsField(const HeaderField& field, const char* name);

// The comma-separated items of a header value, trimmed, empty ones left out.
std::vector<std::string> ValueItems(const std::string& value);

// Whether the text is a token (RFC 9110): one or more of letters, digits
// and !#$%&'*+-.^_`|~.
int IsToken(const std::string& text);

// "HTTP/1.0" or "HTTP/1.1" (any 1.x): 1 and the minor digit; 0 for any
// other text.
int ReadHttpVersion(const std::string& text, int* minor);
