/*
 * Checks FastestServer, which takes each server's smoothed delay and the current index and returns
 * the index to use. The cases show that it moves only when the fastest server is both at least 30
 * % and at least 50 ms quicker than the current one. Servers with NoSmoothedDelay are never
 * chosen, and a current server without one gives way. A current index outside the list picks the
 * fastest server, or -1 when no server has a delay.
 */
#include "manager/ports/fastest_choice.h"

#include <gtest/gtest.h>

#include <vector>

#include "manager/ports/health_checks.h"

TEST(FastestServer, MovesOnlyToAClearlyFasterServer) {
    // Marks a server with no smoothed delay; the cases show such a server is never picked.
    const int none = NoSmoothedDelay;
    struct Case {
        const char* what;
        std::vector<int> delays;
        int current;
        int expected;
    };
    // Both thresholds count when met exactly. For {500, 350}, 150 ms is exactly 30 % of 500 and
    // above 50 ms, so it moves; for {500, 351} the gain is 149 ms, 29.8 %, so it stays.
    const Case cases[] = {
        {"half the delay: moves", {300, 150, 400}, 0, 1},
        {"10 % faster: stays", {300, 270}, 0, 0},
        {"30 % faster but 30 ms: stays", {100, 70}, 0, 0},
        {"60 ms but 20 % faster: stays", {300, 240}, 0, 0},
        {"30 % and 60 ms: moves", {200, 140}, 0, 1},
        {"exactly 50 ms (a third): moves", {150, 100}, 0, 1},
        {"49 ms (a third): stays", {150, 101}, 0, 0},
        {"exactly 30 % (150 ms): moves", {500, 350}, 0, 1},
        {"29.8 % (149 ms): stays", {500, 351}, 0, 0},
        {"the fastest of several, not the first faster", {1000, 500, 200, 600}, 0, 2},
        {"the first of equals", {1000, 200, 200}, 0, 1},
        {"the current is the fastest", {90, 300, 500}, 0, 0},
        {"the current elsewhere in the list", {400, 1000, 100}, 1, 2},
        {"a server without a delay is not chosen", {300, none, none}, 0, 0},
        {"a current server without a delay gives way", {none, 800, 600}, 0, 2},
        {"nobody has a delay: stays", {none, none}, 1, 1},
        {"the current not among them: the fastest", {400, 300}, -1, 1},
        {"the current not among them and no delay anywhere", {none}, -1, -1},
        {"a current index beyond the list is not among them", {400, 300}, 7, 1},
        {"no servers at all", {}, -1, -1},
    };
    // The case's text is streamed so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(FastestServer(c.delays, c.current), c.expected) << c.what;
}
