/*
 * Picks the index a port should use from its servers' smoothed delays.
 */
#include "fastest_choice.h"

int FastestServer(const std::vector<int>& delays, int current) {
    int count = (int)delays.size();
    if (current >= count) current = -1;
    int fastest = -1;
    for (int i = 0; i < count; ++i) {
        if (delays[i] < 0) continue;
        if (fastest < 0 || delays[i] < delays[fastest]) fastest = i;
    }
    if (fastest < 0 || current < 0 || delays[current] < 0) return fastest >= 0 ? fastest : current;
    long long now = delays[current];
    long long best = delays[fastest];
    // Example with a current delay of 200: 130 leads by 70 (35%), so the port moves; 150 leads by
    // only 25%, so it stays.
    int clearlyFaster = (now - best) * 100 >= now * FastestLeadPercent && now - best >= FastestLeadMs;
    return clearlyFaster ? fastest : current;
}
