/*
 * Applies the port monitor's readings to the mapped-port rows: each row's running state and
 * statistics are set, and the rows whose relay was used or reported a fail-over move are handed to
 * a follower once every row is updated. Fail-over cursors are kept per port text in two parallel
 * vectors, added on first request and pruned to the ports still listed.
 */
#include "port_readings.h"

// Matches the exact port text; an unknown port gets a zeroed cursor appended, and the returned
// pointer into the vector can be invalidated by a later append.
FailoverCursor* CursorOfPort(FailoverCursors* cursors, const char* portText) {
    for (size_t i = 0; i < cursors->ports.size(); ++i)
        if (cursors->ports[i] == portText) return &cursors->cursors[i];
    cursors->ports.push_back(portText);
    cursors->cursors.push_back(FailoverCursor{0, 0, 0});
    return &cursors->cursors.back();
}

// Rebuilds instead of erasing, so survivors keep their order; a listed port that has no cursor
// gets none.
void KeepCursorsOf(FailoverCursors* cursors, const std::vector<std::string>& ports) {
    FailoverCursors kept;
    for (size_t i = 0; i < cursors->ports.size(); ++i) {
        for (const std::string& port : ports) {
            if (port != cursors->ports[i]) continue;
            kept.ports.push_back(port);
            kept.cursors.push_back(cursors->cursors[i]);
            break;
        }
    }
    *cursors = kept;
}

PortStatistics StatisticsOf(const PortReading& reading) {
    PortStatistics statistics;
    if (!reading.running || !reading.published) return statistics;
    statistics.known = 1;
    statistics.open = reading.counters.open;
    statistics.accepted = reading.counters.accepted;
    statistics.bytes = reading.counters.bytesUp + reading.counters.bytesDown;
    return statistics;
}

int PortWasUsed(const PortStatistics& shown, const PortStatistics& read) {
    if (!read.known) return 0;
    // For example, nothing shown and 3 accepted counts as use; shown 3 and read 3 with none open
    // does not.
    return read.open > 0 || read.accepted > (shown.known ? shown.accepted : 0);
}

void ApplyPortReadings(MappedPortList* list, const std::vector<std::string>& ports,
                       const std::vector<PortReading>& readings, FailoverFollower* follower) {
    std::vector<int> moved;
    std::vector<int> used;
    // A reading applies only to the row at the same index whose number still matches its port
    // text; a mismatched row is skipped.
    for (size_t row = 0; row < ports.size() && row < readings.size() && row < list->rows.size(); ++row) {
        const MappedPort& port = list->rows[row];
        if (port.number != ports[row]) continue;
        const PortReading& reading = readings[row];
        PortState state = reading.running ? PortEnabled : PortDisabled;
        if (port.state != state) SetPortState(list, (int)row, state);
        PortStatistics read = StatisticsOf(reading);
        if (PortWasUsed(port.statistics, read)) used.push_back((int)row);
        SetPortStatistics(list, (int)row, read);
        const FailoverNews& news = reading.news;
        if (reading.running && reading.published && (news.moved || news.refusedCount > 0)) moved.push_back((int)row);
    }
    // A follower may change rows (their servers), never their number or order.
    if (follower == nullptr) return;
    // Called after the loop, so followers see every row already updated; used rows go first.
    for (int row : used) follower->PortUsed(list, row);
    for (int row : moved) follower->FollowFailover(list, row, readings[row].news);
}
