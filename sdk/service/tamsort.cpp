/*
 * Sorts in place through compare and swap calls on positions, without seeing the items themselves.
 * newsort settles small counts directly and otherwise gives sort_range a context with the token,
 * the callback and a generator. sort_range partitions around the median of three random positions,
 * then sorts both sides: one after the other with a single thread, or as two pool tasks that
 * divide the thread budget.
 */
#include "sdk/service/tamsort.h"

#include <atomic>

#include "foundation/kv/thread_pool.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/random_generator.h"

namespace tamsort {

random_source::random_source() {
    service_ptr found;
    if (g_core_api && std_api_try_get(found, random_generator_service::class_guid)) {
        m_service = static_cast<random_generator_service*>(found.get_ptr());
        m_service->seed(0);
    } else {
        mersenne_twister_seed(m_state);
    }
}

uint32_t random_source::below(uint32_t n) {
    return m_service ? m_service->draw(n) : mersenne_twister_draw(m_state, n);
}

namespace {

struct context {
    tamberlyne_io::abort_callback& abort;
    zcl::sort_callback& cb;
    random_source random;
};

void sort_range(context& ctx, std::size_t start, std::size_t n, std::size_t threads) {
    zcl::sort_callback& cb = ctx.cb;
    if (n < 5) {
        for (std::size_t j = start + 1; j < start + n; ++j)
            for (std::size_t i = start; i < j; ++i)
                if (cb.compare(i, j) > 0) cb.swap(i, j);
        return;
    }
    tamberlyne_io::throw_exception_aborted(ctx.abort);
    const std::size_t a = ctx.random.below(static_cast<uint32_t>(n));
    std::size_t b = ctx.random.below(static_cast<uint32_t>(n - 1));
    if (b >= a) ++b;
    std::size_t c = ctx.random.below(static_cast<uint32_t>(n - 2));
    // Stepping over the smaller taken index first keeps a, b and c distinct. With n = 5, a = 2 and
    // a second draw of 2, b becomes 3; a third draw of 2 moves to 3, then to 4.
    if (c >= std::min(a, b)) ++c;
    if (c >= std::max(a, b)) ++c;
    const std::size_t A = start + a, B = start + b, C = start + c;
    std::size_t lo, hi;
    if (cb.compare(A, B) > 0) {
        lo = B;
        hi = A;
    } else {
        lo = A;
        hi = B;
    }
    // The smaller of hi and m is the median: values 7, 3, 5 give lo 3, hi 7, m 5 and pivot 5.
    const std::size_t m = cb.compare(lo, C) > 0 ? lo : C;
    const std::size_t pivot = cb.compare(hi, m) > 0 ? m : hi;
    const std::size_t E = start + n - 1;
    if (pivot != E) cb.swap(pivot, E);

    std::size_t store = start;
    bool toggle = false;
    for (std::size_t j = start; j < E; ++j) {
        const int r = cb.compare(j, E);
        bool left = r < 0;
        if (r == 0) {
            // Alternating equal keys keeps duplicates balanced: five equal items end with L = 2
            // and R = 2, not 0 and 4.
            left = toggle;
            toggle = !toggle;
        }
        if (left) {
            if (store != j) cb.swap(store, j);
            ++store;
        }
    }
    if (store != E) cb.swap(E, store);
    const std::size_t P = store;
    const std::size_t L = P - start;
    const std::size_t R = n - 1 - L;

    if (threads < 2) {
        sort_range(ctx, start, L, 1);
        sort_range(ctx, P + 1, R, 1);
        return;
    }
    // L + R is n - 1, at least 4 here. Clamping leaves both sides a thread even when L or R is 0.
    std::size_t TL = L * threads / (L + R);
    if (TL == 0) TL = 1;
    if (TL > threads - 1) TL = threads - 1;
    const std::size_t TR = threads - TL;
    std::atomic<int> which{0};
    KV::runMulti(
        KV::cpuPool(),
        [&] {
            try {
                // The first call takes the left half with a new generator, because ctx.random
                // serves one user at a time and stays with the right half.
                if (which.fetch_add(1) == 0) {
                    context own{ctx.abort, ctx.cb, random_source()};
                    sort_range(own, start, L, TL);
                } else {
                    sort_range(ctx, P + 1, R, TR);
                }
            } catch (const tamberlyne_io::exception_aborted&) {
                // The caller checks the token once both halves are back.
            }
        },
        2, true);
    // An abort swallowed inside a task is raised again here, on the calling thread.
    tamberlyne_io::throw_exception_aborted(ctx.abort);
}

} // namespace

void newsort(zcl::sort_callback& callback, std::size_t count, std::size_t threads,
             tamberlyne_io::abort_callback& abort) {
    if (count < 5) {
        for (std::size_t j = 1; j < count; ++j)
            for (std::size_t i = 0; i < j; ++i)
                if (callback.compare(i, j) > 0) callback.swap(i, j);
        return;
    }
    context ctx{abort, callback, random_source()};
    sort_range(ctx, 0, count, threads < 1 ? 1 : threads);
}

} // namespace tamsort
