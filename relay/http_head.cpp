/*
 * Reads an HTTP head in stages. FindHeadEnd locates its empty line as bytes accumulate, and
 * SplitHeadLines cuts the head into lines without their ends. ReadHeaderField then splits each
 * line into a name and a trimmed value. IsToken, ValueItems and ReadHttpVersion check or split the
 * pieces a request reader needs.
 */
#include "http_head.h"

#include <cstring>

#include "../shared/address_text.h"

size_t FindHeadEnd(const std::string& bytes, size_t* scanned) {
    size_t at = *scanned;
    for (; at < bytes.size(); ++at) {
        if (bytes[at] != '\n') continue;
        // A line feed followed by LF or CR LF ends the head; wait for the
        // bytes that decide it.
        if (at + 1 >= bytes.size()) break;
        // Example: "GET / HTTP/1.1\n\n" ends just past the second LF; with "\r\n" as the empty
        // line it ends one byte later.
        if (bytes[at + 1] == '\n') return at + 2;
        if (bytes[at + 1] != '\r') continue;
        if (at + 2 >= bytes.size()) break;
        if (bytes[at + 2] == '\n') return at + 3;
    }
    *scanned = at;
    return 0;
}

static int IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

int SplitHeadLines(const std::string& head, std::vector<std::string>* lines) {
    lines->clear();
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find('\n', start);
        if (end == std::string::npos) end = head.size();
        size_t length = end - start;
        // Only a CR right before the LF is dropped; a CR anywhere else is a control byte and
        // refuses the head.
        if (length > 0 && head[end - 1] == '\r') --length;
        std::string line = head.substr(start, length);
        start = end + 1;
        if (line.empty()) break;  // the head's empty line
        for (char c : line) {
            if (IsControl((unsigned char)c)) return 0;
        }
        lines->push_back(line);
    }
    return 1;
}

int IsToken(const std::string& text) {
    if (text.empty()) return 0;
    for (char c : text) {
        bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // The NUL test is needed because strchr finds the string's own terminator when asked for
        // '\0'.
        if (!alphanumeric && (c == '\0' || std::strchr("!#$%&'*+-.^_`|~", c) == nullptr)) return 0;
    }
    return 1;
}

static std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

int ReadHeaderField(const std::string& line, HeaderField* field) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return 0;
    field->name = line.substr(0, colon);
    // A space before the colon, or a line starting with a space or tab, puts a non-token byte in
    // the name and refuses the line.
    if (!IsToken(field->name)) return 0;
    field->value = Trimmed(line.substr(colon + 1));
    return 1;
}

int IsField(const HeaderField& field, const char* name) { return EqualIgnoringCase(field.name.c_str(), name); }

std::vector<std::string> ValueItems(const std::string& value) {
    std::vector<std::string> items;
    size_t start = 0;
    // The <= runs the loop once more after a trailing comma; empty items are dropped anyway.
    // Example: " a, ,b," gives "a" and "b".
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string item = Trimmed(value.substr(start, comma - start));
        if (!item.empty()) items.push_back(item);
        start = comma + 1;
    }
    return items;
}

int ReadHttpVersion(const std::string& text, int* minor) {
    // Exactly eight bytes are accepted, so "HTTP/1.12" and "HTTP/2" are refused.
    if (text.size() != 8 || text.compare(0, 7, "HTTP/1.") != 0) return 0;
    if (text[7] < '0' || text[7] > '9') return 0;
    *minor = text[7] - '0';
    return 1;
}
