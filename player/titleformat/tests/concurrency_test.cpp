// One compiled script run by many threads at once.
#include "player/titleformat/tests/support/tf_test_hook.h"
#include "player/titleformat/titleformat_compiler_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// All threads share the object and the hook, and each has its own output string. The script mixes
// sections, built-in calls, a hook function and a variable, so state leaking from one run into
// another would change the text.
TEST(TitleformatConcurrency, SharedScriptGivesTheSameTextOnEveryThread) {
    tf_test::map_hook hook;
    hook.fields = {{"artist", "The Beatles"}, {"title", "Let It Be"}, {"tracknumber", "6"}};
    hook.functions = {{"hookfn", "H"}};
    auto object = titleformat_compile(
        "[%artist% - ]$num(%tracknumber%,2). $upper(%title%)$puts(v,%title%)$len($get(v))"
        "$swapprefix(%artist%)$hookfn($get(v))$rgb(1,2,3)[%missing%]$if2(%missing%,none)");
    zcl::stringLite expected;
    object->run(&hook, expected, nullptr);
    // An empty reference would let runs that write nothing pass as equal.
    ASSERT_FALSE(expected.is_empty());

    constexpr int thread_count = 8;
    constexpr int runs = 500;
    // Each thread counts in its own element and the vector keeps its size, so no lock is needed.
    // The counts are read after the joins.
    std::vector<int> mismatches(thread_count, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            zcl::stringLite out;
            for (int i = 0; i < runs; ++i) {
                object->run(&hook, out, nullptr);
                if (out.view() != expected.view()) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < thread_count; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(TitleformatConcurrency, CompilingOnManyThreadsBindsTheSameFunctions) {
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] { results[t] = tf_test::run("$roman($add(1990,4))$upper(x)"); });
    }
    for (auto& thread : threads)
        thread.join();
    // 1990 + 4 is 1994, in Roman numerals MCMXCIV; the last X comes from $upper(x).
    for (const auto& result : results)
        EXPECT_EQ(result, "MCMXCIVX");
}

} // namespace
