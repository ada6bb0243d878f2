/*
 * Joins servers of a ServerList into text, each line ending in LineEnd. The overloads that take
 * rows skip any index outside 0 to Count() - 1 instead of failing, so a selection that no longer
 * matches the list simply gives fewer lines.
 */
#include "address_lines.h"

#include "../../shared/line_breaks.h"
#include "../catalogue/server_import.h"

static void AppendLine(std::string* text, const ProxyServer& server) {
    *text += server.address;
    *text += LineEnd;
}

std::string AddressLines(const ServerList& list) {
    std::string text;
    for (int row = 0; row < list.Count(); ++row) AppendLine(&text, list.Row(row));
    return text;
}

std::string AddressLines(const ServerList& list, const std::vector<int>& rows) {
    std::string text;
    for (int row : rows)
        if (row >= 0 && row < list.Count()) AppendLine(&text, list.Row(row));
    return text;
}

std::string LoginLines(const ServerList& list, const std::vector<int>& rows) {
    std::string text;
    for (int row : rows) {
        if (row < 0 || row >= list.Count()) continue;
        text += ServerUrl(list.Row(row));
        text += LineEnd;
    }
    return text;
}
