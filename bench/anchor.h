// Runs a path of ours and its anchor, a known-good implementation of the same
// work, in the same iterations, so that the ratio printed ("ratio", ours ÷
// anchor, lower is better) compares them under the same load.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <string>

namespace bench {

// CPU seconds used so far by this process's threads and by its children
// that were waited for.
inline double process_and_children_cpu_seconds() {
    const auto seconds = [](int who) {
        rusage usage{};
        ::getrusage(who, &usage);
        const auto part = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
        return part(usage.ru_utime) + part(usage.ru_stime);
    };
    return seconds(RUSAGE_SELF) + seconds(RUSAGE_CHILDREN);
}

// The rounds of both forms below; with_cpu adds the CPU counters.
inline void anchor_rounds(benchmark::State& state, const std::function<void()>& ours,
                          const std::function<void()>& anchor, const std::function<void()>& between,
                          bool with_cpu) {
    using clock = std::chrono::steady_clock;
    double ours_total = 0, anchor_total = 0, ours_cpu = 0, anchor_cpu = 0;
    for (auto _ : state) {
        // The anchor first, so that neither side always finds the caches
        // warmed by the other.
        double cpu = with_cpu ? process_and_children_cpu_seconds() : 0;
        auto start = clock::now();
        anchor();
        const double a = std::chrono::duration<double>(clock::now() - start).count();
        if (with_cpu) {
            const double cpu_after = process_and_children_cpu_seconds();
            anchor_cpu += cpu_after - cpu;
            cpu = cpu_after;
        }
        start = clock::now();
        ours();
        const double o = std::chrono::duration<double>(clock::now() - start).count();
        if (with_cpu) ours_cpu += process_and_children_cpu_seconds() - cpu;
        anchor_total += a;
        ours_total += o;
        state.SetIterationTime(o);
        if (between) between();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["anchor_ms"] = n > 0 ? anchor_total / n * 1e3 : 0;
    state.counters["ratio"] = anchor_total > 0 ? ours_total / anchor_total : 0;
    if (!with_cpu) return;
    state.counters["cpu_ms"] = n > 0 ? ours_cpu / n * 1e3 : 0;
    state.counters["anchor_cpu_ms"] = n > 0 ? anchor_cpu / n * 1e3 : 0;
    state.counters["cpu_ratio"] = anchor_cpu > 0 ? ours_cpu / anchor_cpu : 0;
}

// Times ours as the benchmark's own (manual) time; the anchor's time and the
// ratio go in counters. Register with ->UseManualTime().
// between, when given, runs untimed after each pair (to free what both made).
inline void against_anchor(benchmark::State& state, const std::function<void()>& ours,
                           const std::function<void()>& anchor, const std::function<void()>& between = {}) {
    anchor_rounds(state, ours, anchor, between, false);
}

// against_anchor for work that runs on several threads, or whose anchor is a
// program: the CPU time of each side (every thread of the process and the
// children it waited for) is reported beside the wall time, as cpu_ms,
// anchor_cpu_ms and cpu_ratio (ours ÷ anchor). Work left running by one side
// after it returns would be counted to the other: each side must end its own.
inline void against_anchor_with_cpu(benchmark::State& state, const std::function<void()>& ours,
                                    const std::function<void()>& anchor,
                                    const std::function<void()>& between = {}) {
    anchor_rounds(state, ours, anchor, between, true);
}

// Whether a hand-written anchor made the text ours made; when not, the
// benchmark is skipped with both texts.
inline bool same_text(benchmark::State& state, const std::string& anchor, const char* ours) {
    if (anchor == ours) return true;
    state.SkipWithError(("different text: " + anchor + " | " + ours).c_str());
    return false;
}

} // namespace bench
