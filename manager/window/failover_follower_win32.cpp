/*
 * Hands a relay's fail-over news and port-use notices to the manager's models and port checks,
 * stamped with the seams' check time and the check clock.
 */
#include "failover_follower_win32.h"

#include "manager_models_win32.h"
#include "port_checks_win32.h"

void WindowFailoverFollower::FollowFailover(MappedPortList* list, int row, const FailoverNews& news) {
    FollowPortFailover(&models->catalogue, list, row, news, CheckTimeNow(seams), models->table, &models->host,
                       &models->checks, CheckClockNow());
}

void WindowFailoverFollower::PortUsed(const MappedPortList* list, int row) {
    NotePortUsed(&models->checks, PortValue(list->rows[row]), CheckClockNow());
}
