/*
 * Implements ServerList: the rows live in a vector, and an open-addressing table of row numbers
 * indexes them by identity (address with letter case ignored, user name exact). A lookup hashes
 * the identity and probes forward until it meets the row or an empty place; keeping the table at
 * most half full guarantees an empty place. An append indexes just the new row, while every
 * operation that removes, reorders or renames rows rebuilds the whole table from the vector.
 */
#include "proxy_server.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "../../shared/address_text.h"

// The table stays at most half full.
static const size_t SmallestTable = 16;

static size_t IdentityHash(const std::string& address, const std::string& userName) {
    // FNV-1a over the lower-cased address, a separator no text holds, and
    // the user name as it is.
    uint64_t hash = 1469598103934665603ull;
    for (char c : address) {
        hash ^= (unsigned char)LowerAscii(c);
        hash *= 1099511628211ull;
    }
    hash ^= 0x100;
    hash *= 1099511628211ull;
    for (char c : userName) {
        hash ^= (unsigned char)c;
        hash *= 1099511628211ull;
    }
    return (size_t)hash;
}

// The smallest power of two, from 16 up, that is at least twice the row count: 8 rows give 16 and
// 10 rows give 32. Because the size is a power of two, size - 1 works as the probe mask.
static size_t TableSizeFor(size_t rows) {
    size_t size = SmallestTable;
    while (size < 2 * rows) size *= 2;
    return size;
}

int ServerList::FindServer(const std::string& address, const std::string& userName) const {
    if (table.empty()) return -1;
    size_t mask = table.size() - 1;
    // Linear probing; the loop ends because at least half the places hold -1.
    for (size_t place = IdentityHash(address, userName) & mask;; place = (place + 1) & mask) {
        int row = table[place];
        if (row < 0) return -1;
        const ProxyServer& server = rows[row];
        if (server.login.userName == userName && EqualIgnoringCase(server.address.c_str(), address.c_str()))
            return row;
    }
}

void ServerList::IndexRow(int row) {
    size_t mask = table.size() - 1;
    size_t place = IdentityHash(rows[row].address, rows[row].login.userName) & mask;
    while (table[place] >= 0) place = (place + 1) & mask;
    table[place] = row;
}

void ServerList::Rebuild(size_t capacity) {
    table.assign(TableSizeFor(capacity), -1);
    for (int row = 0; row < (int)rows.size(); ++row) IndexRow(row);
}

int ServerList::ContainsAddress(const char* address) const { return RowOfAddress(address) >= 0; }

int ServerList::RowOfAddress(const char* address) const {
    std::string text = RowText(address);
    // An empty user name finds a row without a login straight through the index. That row is
    // returned even when an earlier row holds the address with a login.
    int row = FindServer(text, std::string());
    if (row >= 0) return row;
    // Only rows with a login are left: the index is keyed by user name too.
    for (row = 0; row < (int)rows.size(); ++row) {
        if (EqualIgnoringCase(rows[row].address.c_str(), text.c_str())) return row;
    }
    return -1;
}

int ServerList::RowOfServer(const char* address, const std::string& userName) const {
    return FindServer(RowText(address), userName);
}

int ServerList::AppendNew(ProxyServer&& server) {
    // The check comes before the move, so a refused server is not moved from.
    if (FindServer(server.address, server.login.userName) >= 0) return -1;
    rows.push_back(std::move(server));
    // The table is rebuilt when it would pass half full; an empty table grows to 16 places at the
    // first row. Otherwise only the new row is indexed.
    if (table.size() < 2 * rows.size()) Rebuild(rows.size());
    else IndexRow((int)rows.size() - 1);
    return (int)rows.size() - 1;
}

void ServerList::Reserve(int more) {
    if (more <= 0) return;
    size_t wanted = rows.size() + (size_t)more;
    rows.reserve(wanted);
    if (table.size() < 2 * wanted) Rebuild(wanted);
}

void ServerList::RemoveRows(const std::vector<int>& ascendingRows) {
    size_t next = 0;
    size_t kept = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        // ascendingRows is walked alongside the rows, so it must be ascending and free of repeats.
        if (next < ascendingRows.size() && ascendingRows[next] == (int)row) {
            ++next;
            continue;
        }
        if (kept != row) rows[kept] = std::move(rows[row]);
        ++kept;
    }
    rows.resize(kept);
    // Row numbers shift after a removal, so the whole table is rebuilt, and it may shrink here.
    Rebuild(rows.size());
}

void ServerList::SetIdentity(int row, const char* address, const std::string& userName) {
    rows[row].address = RowText(address);
    rows[row].login.userName = userName;
    Rebuild(rows.size());
}

void ServerList::Clear() {
    rows.clear();
    table.clear();
}

void ServerList::Reorder(const std::vector<int>& order) {
    std::vector<ProxyServer> sorted;
    sorted.reserve(rows.size());
    // Each old row is moved out once per mention, so order must name every old row exactly once.
    for (int old : order) sorted.push_back(std::move(rows[old]));
    rows.swap(sorted);
    Rebuild(rows.size());
}
