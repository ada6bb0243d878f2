/*
 * Sorts one catalogue list in place by a clicked column, keeping each column's direction in
 * SortState. A key encodes the column (key / 2) and the direction (key % 2). SortServerColumn
 * reads the key and flips it for the next click. It then reads each row's sort value once,
 * stable-sorts a permutation of row indices, applies it with Reorder, and tells the observer the
 * list was reset.
 */
#include "server_sort.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "../../shared/address_text.h"
#include "../catalogue/server_texts.h"

void InitSortState(SortState* state) {
    // Column c starts at 2c: its own column, sorted ascending.
    for (int c = 0; c < SortStateCount; ++c) state->key[c] = 2 * c;
}

static int CompareIgnoringCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)LowerAscii(a[i]);
        unsigned char y = (unsigned char)LowerAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal prefixes the shorter text comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::vector<int> SortServerColumn(ProxyCatalogue* catalogue, int slot, SortState* state, int column) {
    // A column out of range sorts nothing and leaves every key as it was.
    if (column < 0 || column >= SortStateCount) return {};
    int key = state->key[column];
    int sortColumn = key / 2;
    int descending = key % 2;
    // The key 2c becomes 2c+1 and any other key becomes 2c; for example, column 1 goes 2, 3, 2 on
    // successive clicks.
    state->key[column] = (key == 2 * column) ? 2 * column + 1 : 2 * column;
    // The key is already flipped here, even when nothing is sorted.
    if (sortColumn >= ServerColumnCount) return {};

    ServerList& list = catalogue->lists[slot];
    // The keys read once, not per comparison: the delays' values, or the
    // texts the column shows.
    std::vector<int> values;
    std::vector<std::string> texts;
    if (sortColumn == DelayColumn) {
        values.resize(list.Count());
        for (int row = 0; row < list.Count(); ++row) values[row] = DelaySortValue(list.Row(row));
    } else if (sortColumn != AddressColumn) {
        texts.resize(list.Count());
        for (int row = 0; row < list.Count(); ++row) texts[row] = ServerCellText(list.Row(row), sortColumn);
    }
    // The address column is read straight from the row; the other columns read the texts computed
    // above.
    auto text = [&](int row) -> const std::string& {
        return sortColumn == AddressColumn ? list.Row(row).address : texts[row];
    };
    std::vector<int> order(list.Count());
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps rows with equal keys in their previous order, so ties keep the order of
    // an earlier sort.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        int compared;
        if (sortColumn == DelayColumn) {
            compared = values[a] == values[b] ? 0 : (values[a] < values[b] ? -1 : 1);
        } else {
            compared = CompareIgnoringCase(text(a), text(b));
        }
        // Descending flips the comparison rather than the result, so ties stay in their previous
        // order in both directions.
        return descending ? compared > 0 : compared < 0;
    });
    list.Reorder(order);
    if (catalogue->observer != nullptr) catalogue->observer->ServerListReset(slot);
    return order;
}
