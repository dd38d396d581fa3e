/*
 * Times work on the steady clock over several rounds and answers the middle sample, so one slow
 * round hardly shows.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// The median time of `rounds` runs of `work`, in milliseconds.
inline double medianMilliseconds(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Needs at least one round. Eleven rounds pick index 5; an even count picks the upper middle
    // one.
    return times[times.size() / 2];
}
