/*
 * Keeps a shuffled sequence for each playlist and steps the cursor through it. A request goes
 * through refreshed: begin_refresh copies the old sequence and the current items into a job, the
 * job drops what is gone and mixes in what is new, and wait moves the result back into the state.
 * The sequence therefore survives edits of the playlist and is drawn afresh only after an
 * invalidation, a change of mode or changed album patterns. A job works on its own copies, and
 * generation numbers tell whether its result is still wanted.
 */
#include "player/playlists/order/shuffle_orders.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "player/playlists/playlist_manager_impl.h"
#include "sdk/config/advconfig.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_timer.h"
#include "player/playlists/order/playback_menu_command.h"
#include "sdk/titleformat/titleformat.h"

namespace {

// Names the branch as the parent of the three settings below, so they must go on using this same
// identifier.
constexpr GUID branch_guid = {0xBA2DBE1B, 0xD439, 0x485D, {0x8D, 0x05, 0x3D, 0x0D, 0xEA, 0x6C, 0x7D, 0xB5}};
advconfig_branch_factory g_branch("Shuffle", branch_guid, advconfig_branch_playback, 0.0);
advconfig_string_factory g_grouping("Album grouping pattern", "shufle.album.grouping",
                                    {0xAF92A04E, 0x1B5A, 0x40AC, {0xB9, 0x9E, 0x75, 0x91, 0x22, 0x89, 0x15, 0xA8}},
                                    branch_guid, 1.0, "%album artist% | %date% | %album%");
advconfig_string_factory g_sort("Album sort pattern", "shuffle.album.sort",
                                {0x2E92F0C9, 0xDA7A, 0x4EFE, {0xA0, 0x53, 0x29, 0xFF, 0x06, 0x2B, 0x76, 0xB3}},
                                branch_guid, 2.0, "%discnumber% | %tracknumber% | %title%");
advconfig_checkbox_factory g_reshuffle("Reshuffle on manual track selection", "shuffle.reshuffleOnManualChange",
                                       {0xEA09590E, 0x9D2E, 0x4024, {0x8B, 0x5D, 0x8A, 0xE8, 0x12, 0x35, 0x27, 0x26}},
                                       branch_guid, 3.0, true);

std::string text_of(advconfig_string_factory& entry) {
    zcl::stringLite out;
    entry.get_static_instance().get_state(out);
    return out.c_str();
}

// A draw u with 0 <= u <= 1.
double unit(mersenne_twister_state& random) {
    // The factor is 2^-32 + 2^-64, so the largest 32-bit draw, 2^32 - 1, gives 1 - 2^-64, which a
    // double rounds to exactly 1.
    return double(mersenne_twister_next(random)) * (1.0 / 4294967296.0 + 1.0 / 18446744073709551616.0);
}

bool same_ignoring_ascii_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && zcl::equals_nocase_ascii_counted(a.data(), a.size(), b.data(), b.size());
}

// Field values must not bring their own TABs into the grouping key.
class tab_filter : public titleformat_output_filter {
public:
    void write(const GUID&, zcl::string_base& out, const char* text, std::size_t length) override {
        // A length of SIZE_MAX stands for text that ends at its null character.
        std::string copy(text, length == SIZE_MAX ? std::strlen(text) : length);
        // insert_groups cuts the text at its first TAB, so a field "A\tB" has to arrive as "A_B"
        // or the group would be cut short.
        std::replace(copy.begin(), copy.end(), '\t', '_');
        out.append_bounded(copy.c_str(), copy.size());
    }
};

service_ptr_t<titleformat_object> compile(const std::string& pattern) {
    service_ptr_t<titleformat_compiler> compiler;
    service_ptr_t<titleformat_object> script;
    // A missing compiler service is reported like a bad pattern. The exception leaves
    // begin_refresh before a job is stored.
    if (!std_api_try_get(compiler) || !compiler->compile(script, pattern.c_str()))
        throw std::runtime_error("the shuffle pattern does not compile: " + pattern);
    return script;
}

std::string format(const metadb_handle_ptr& handle, titleformat_object* script, titleformat_output_filter* filter) {
    zcl::stringLite out;
    // format_all calls this from several threads with one script and one filter, so a filter used
    // here must not keep state of its own.
    handle->format_title(nullptr, out, script, filter);
    return out.c_str();
}

// The texts of every handle under the script, spread over one thread per
// 128 handles (at most one per hardware thread), each taking the next
// handle in turn. The first failure is passed on once all have stopped.
std::vector<std::string> format_all(const std::vector<metadb_handle_ptr>& handles, titleformat_object* script,
                                    titleformat_output_filter* filter) {
    const std::size_t n = handles.size();
    // Sized in advance, so each thread writes only its own elements and needs no lock.
    std::vector<std::string> out(n);
    // hardware_concurrency may answer 0 when the number is not known.
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    // 255 handles give 255 / 128 = 1 and stay on this thread; 1000 give 7 threads, or fewer on a
    // smaller machine.
    const std::size_t threads = n / 128 < 2 ? 1 : std::min(n / 128, hardware);
    std::atomic<std::size_t> next{0};
    std::mutex failure_lock;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (std::size_t k = next++; k < n; k = next++)
                out[k] = format(handles[k], script, filter);
        } catch (...) {
            std::lock_guard<std::mutex> guard(failure_lock);
            if (!failure) failure = std::current_exception();
            // Moves the counter to the end, so the other threads stop after the handle they are
            // on.
            next = n;
        }
    };
    std::vector<std::thread> helpers;
    // Starts at 1 because the calling thread does a share of the work itself.
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    // Only after the joins: unwinding past a thread that is still joinable would end the program.
    if (failure) std::rethrow_exception(failure);
    return out;
}

} // namespace

std::string shuffle_album_grouping() {
    return text_of(g_grouping);
}

std::string shuffle_album_sort() {
    return text_of(g_sort);
}

bool shuffle_reshuffle_on_manual_change() {
    return g_reshuffle.get_static_instance().get_state();
}

// What a refresh job works on; the job touches nothing else.
struct shuffle_table::job {
    // order is the sequence so far and becomes the result; items are the rows the playlist has
    // now.
    std::vector<metadb_handle_ptr> order, items;
    // Positions in order at which an album or folder begins.
    std::vector<std::size_t> group_starts;
    shuffle_mode mode = shuffle_mode::tracks;
    // combined yields the grouping text, a TAB and the sorting text; grouping yields the first
    // part alone. Both stay null for single tracks.
    service_ptr_t<titleformat_object> combined, grouping;
    // Drawn by the table beforehand, so the job never touches the table's own generator.
    uint32_t seed = 0;
    uint64_t generation = 0;
    std::exception_ptr failure;
    // Turns 1 once the other fields are final; until then only the job may touch them.
    std::atomic<uint8_t> ready{0};

    void run();
    void insert_randomly(std::vector<metadb_handle_ptr>& added, mersenne_twister_state& random);
    void insert_groups(std::vector<metadb_handle_ptr>& added, mersenne_twister_state& random);
};

struct shuffle_table::state {
    // At most one job belongs to a state: begin_refresh waits for the old one before it stores
    // another.
    std::shared_ptr<job> pending;
    bool valid = false;
    shuffle_mode mode = shuffle_mode::tracks;
    std::vector<metadb_handle_ptr> order;
    std::vector<std::size_t> group_starts;
    std::string group_pattern, sort_pattern;
    // Raised by every invalidation: a job begun before it is not adopted.
    uint64_t generation = 0;

    void invalidate() {
        // A pending job is left running; wait finds that its generation is out of date and drops
        // its result.
        valid = false;
        order.clear();
        ++generation;
    }
};

void shuffle_table::job::run() {
    try {
        const auto by_identity = [](const metadb_handle_ptr& a, const metadb_handle_ptr& b) {
            // Tracks are told apart by the address of their handle, not by their path or tags.
            return a.get_ptr() < b.get_ptr();
        };
        // Sorted copies serve the comparison only; order itself has to keep its shuffled sequence.
        std::vector<metadb_handle_ptr> wanted = items, have = order;
        std::sort(wanted.begin(), wanted.end(), by_identity);
        // A track that stands in the playlist twice gets one place in the sequence.
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        std::sort(have.begin(), have.end(), by_identity);
        std::vector<metadb_handle_ptr> added, removed;
        // set_difference needs both ranges sorted by the very comparison it is given.
        std::set_difference(wanted.begin(), wanted.end(), have.begin(), have.end(), std::back_inserter(added),
                            by_identity);
        std::set_difference(have.begin(), have.end(), wanted.begin(), wanted.end(), std::back_inserter(removed),
                            by_identity);
        if (!removed.empty()) {
            std::vector<metadb_handle_ptr> kept;
            std::vector<std::size_t> starts;
            std::size_t next_start = 0;
            for (std::size_t k = 0; k < order.size(); ++k) {
                const bool is_start = next_start < group_starts.size() && group_starts[next_start] == k;
                if (is_start) ++next_start;
                if (std::binary_search(removed.begin(), removed.end(), order[k], by_identity)) continue;
                // The start is noted as its new position. With A B C D, starts 0 and 2 and B
                // removed, A C D remain with starts 0 and 1.
                if (is_start) starts.push_back(kept.size());
                kept.push_back(order[k]);
            }
            order = std::move(kept);
            group_starts = std::move(starts);
        }
        // With nothing new the sequence stays as it is, which is why refreshing before every step
        // does not reshuffle.
        if (!added.empty()) {
            group_starts.clear();
            mersenne_twister_state random;
            mersenne_twister_seed(random, seed);
            if (mode == shuffle_mode::tracks)
                insert_randomly(added, random);
            else
                insert_groups(added, random);
        }
    } catch (...) {
        // Kept for wait to throw on the thread that wants the result; it must not escape into the
        // pool's thread.
        failure = std::current_exception();
    }
    // Set after a failure as well, since a blocked wait would otherwise never return.
    ready.store(1);
    ready.notify_one();
}

void shuffle_table::job::insert_randomly(std::vector<metadb_handle_ptr>& added, mersenne_twister_state& random) {
    // Old item j has the key j + 1 and each new one u * (m + 1): the old keys
    // are already in order, so only the new ones are sorted and the two
    // merged.
    const std::size_t m = order.size();
    // With no old items m is 0 and the keys are plain draws, so sorting by them shuffles the whole
    // playlist.
    std::vector<std::pair<float, metadb_handle_ptr>> keyed;
    keyed.reserve(added.size());
    for (const metadb_handle_ptr& h : added)
        keyed.emplace_back(float(unit(random) * double(m + 1)), h);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<metadb_handle_ptr> merged;
    merged.reserve(m + added.size());
    std::size_t next = 0;
    for (std::size_t j = 0; j < m; ++j) {
        // With 3 old items, keyed 1, 2 and 3, a new key of 2.5 lands between the second and the
        // third.
        while (next < keyed.size() && keyed[next].first < float(j + 1))
            merged.push_back(std::move(keyed[next++].second));
        merged.push_back(std::move(order[j]));
    }
    // Keys from m up to m + 1 belong behind the last old item.
    while (next < keyed.size())
        merged.push_back(std::move(keyed[next++].second));
    order = std::move(merged);
}

void shuffle_table::job::insert_groups(std::vector<metadb_handle_ptr>& added, mersenne_twister_state& random) {
    struct group {
        // Places the whole group: one key per group keeps the tracks of an album or folder
        // together.
        float key;
        bool existing;
        // An index into order for an existing group, into the sorted texts for a new one.
        std::size_t start, length;
    };
    // Added tracks in the order of their grouping and sorting texts.
    tab_filter filter;
    const std::vector<std::string> added_texts = format_all(added, combined.get_ptr(), &filter);
    std::vector<std::pair<std::string, metadb_handle_ptr>> texts;
    for (std::size_t k = 0; k < added.size(); ++k)
        texts.emplace_back(added_texts[k], added[k]);
    // This one sort settles both which tracks form a group and how they follow one another inside
    // it.
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
        return zcl::compare_natural_full(a.first.c_str(), b.first.c_str()) < 0;
    });
    std::vector<group> groups;
    // The existing sequence splits where its grouping text changes.
    const std::vector<std::string> order_texts = format_all(order, grouping.get_ptr(), nullptr);
    std::string previous;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string& text = order_texts[k];
        // The groups get the keys 1, 2, 3 in their present sequence, so the final sort keeps them
        // in that sequence.
        if (k == 0 || !same_ignoring_ascii_case(text, previous))
            groups.push_back({float(groups.size() + 1), true, k, 0});
        ++groups.back().length;
        previous = text;
    }
    // Taken before new groups join the list, so that all of them draw from the same range.
    const std::size_t existing = groups.size();
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // Without a TAB, find gives npos and the whole text is the head.
        const std::string head = texts[k].first.substr(0, texts[k].first.find('\t'));
        // The first added track opens a group even if its text equals previous, which still holds
        // the text of the last old track. With 3 existing groups a new key lies between 0 and 4,
        // so a new group can land before, between or after them.
        if (k == 0 || !same_ignoring_ascii_case(head, previous))
            groups.push_back({float(unit(random) * double(existing + 1)), false, k, 0});
        ++groups.back().length;
        previous = head;
    }
    std::sort(groups.begin(), groups.end(), [](const group& a, const group& b) { return a.key < b.key; });
    std::vector<metadb_handle_ptr> rebuilt;
    for (const group& g : groups) {
        // run has emptied the list beforehand, so these are the only starts.
        group_starts.push_back(rebuilt.size());
        for (std::size_t k = 0; k < g.length; ++k)
            rebuilt.push_back(g.existing ? order[g.start + k] : texts[g.start + k].second);
    }
    order = std::move(rebuilt);
}

shuffle_table::shuffle_table() {
    mersenne_twister_seed(m_seeds);
}

// Jobs still running keep their own state alive and touch nothing else.
shuffle_table::~shuffle_table() = default;

void shuffle_table::seed(uint32_t value) {
    // The same value gives the same run of job seeds again, and so repeatable shuffles for the
    // same steps.
    mersenne_twister_seed(m_seeds, value);
}

void shuffle_table::set_job_runner(job_runner runner) {
    // With a runner set, begin_refresh gives it the work in place of the thread pool.
    m_runner = std::move(runner);
}

uint32_t shuffle_table::next_seed() {
    return mersenne_twister_next(m_seeds);
}

bool shuffle_table::mode_of(std::size_t order, shuffle_mode& mode) {
    // These numbers are the rows of the shuffle orders in the playback order table. For other
    // orders mode is left untouched.
    switch (order) {
    case 4: mode = shuffle_mode::tracks; return true;
    case 5: mode = shuffle_mode::albums; return true;
    case 6: mode = shuffle_mode::folders; return true;
    default: return false;
    }
}

// ---- the table

void shuffle_table::reset(std::size_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A job still running for a dropped state finishes on its own copies, and its result goes with
    // it.
    m_states.clear();
    for (std::size_t k = 0; k < count; ++k)
        m_states.push_back(std::make_shared<state>());
}

void shuffle_table::insert(std::size_t index) {
    std::lock_guard<std::mutex> guard(m_lock);
    // An index past the end appends.
    m_states.insert(m_states.begin() + std::ptrdiff_t(std::min(index, m_states.size())), std::make_shared<state>());
}

void shuffle_table::remove(const zcl::bit_array& mask, std::size_t old_count) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_states.size() != old_count) {
        // States that no longer line up with the playlists would serve the wrong one, so all are
        // dropped. For an index without a state, get_next and get_random answer false.
        m_states.clear();
        return;
    }
    std::vector<std::shared_ptr<state>> kept;
    for (std::size_t k = 0; k < old_count; ++k)
        if (!mask.get(k)) kept.push_back(std::move(m_states[k]));
    m_states = std::move(kept);
}

void shuffle_table::reorder(const std::size_t* order, std::size_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_states.size() != count) {
        m_states.clear();
        return;
    }
    std::vector<std::shared_ptr<state>> moved(count);
    // order[k] is the old index of the playlist now at k; its sequence moves along with it.
    for (std::size_t k = 0; k < count; ++k)
        moved[k] = m_states[order[k]];
    m_states = std::move(moved);
}

void shuffle_table::discard_all() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_states.clear();
}

void shuffle_table::reshuffle_all() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The states stay in place, unlike in discard_all, so each playlist shuffles anew at its next
    // refresh.
    for (auto& s : m_states)
        s->invalidate();
}

std::shared_ptr<shuffle_table::state> shuffle_table::at(std::size_t playlist) {
    // The caller's shared pointer keeps the state alive even if the table drops it meanwhile.
    return playlist < m_states.size() ? m_states[playlist] : nullptr;
}

// ---- refresh

void shuffle_table::begin_refresh(state& s, shuffle_mode mode, const std::vector<metadb_handle_ptr>& items) {
    // No new work is begun at shutdown; what the state already holds stays usable.
    if (core_api::is_shutting_down()) return;
    // Takes over an earlier job first, so that the new one builds on its result. This can block,
    // and it passes on that job's failure.
    wait(s, true);
    if (mode != s.mode || !s.valid) {
        // With an empty sequence the job finds every item new and shuffles from scratch.
        s.order.clear();
        s.mode = mode;
        switch (mode) {
        case shuffle_mode::tracks:
            s.group_pattern.clear();
            s.sort_pattern.clear();
            break;
        case shuffle_mode::albums:
            s.group_pattern = shuffle_album_grouping();
            s.sort_pattern = shuffle_album_sort();
            break;
        case shuffle_mode::folders:
            // Folders use fixed patterns: grouped by directory, sorted by file name.
            s.group_pattern = "$directory_path(%path%)";
            s.sort_pattern = "%filename_sort%";
            break;
        }
    }
    if (mode == shuffle_mode::albums) {
        std::string grouping = shuffle_album_grouping(), sort = shuffle_album_sort();
        // The settings can change while the state is valid; the old groups would then no longer
        // fit.
        if (grouping != s.group_pattern || sort != s.sort_pattern) {
            s.group_pattern = std::move(grouping);
            s.sort_pattern = std::move(sort);
            s.order.clear();
        }
    }
    // Everything the job needs is copied in here, so the state and the playlist may change while
    // it runs.
    auto j = std::make_shared<job>();
    j->order = s.order;
    j->items = items;
    j->group_starts = s.group_starts;
    j->mode = mode;
    j->seed = next_seed();
    j->generation = s.generation;
    if (mode != shuffle_mode::tracks) {
        // Compiled before pending is set, so a bad pattern leaves no job behind that would never
        // become ready.
        j->combined = compile(s.group_pattern + "\t" + s.sort_pattern);
        j->grouping = compile(s.group_pattern);
    }
    s.pending = j;
    // The captured pointer keeps the job alive even when the state or the table is gone.
    const auto work = [j] { j->run(); };
    if (m_runner) {
        m_runner(work);
        return;
    }
    service_ptr_t<tlyn::cpuThreadPool> pool;
    if (std_api_try_get(pool))
        pool->runSingle(tlyn::threadEntry::make(work));
    else
        work();
}

// False only when a job is still running and the caller did not want to block. True does not
// promise a usable sequence, since an outdated result is dropped.
bool shuffle_table::wait(state& s, bool block) {
    if (!s.pending) return true;
    const std::shared_ptr<job> j = s.pending;
    if (j->ready.load() == 0) {
        if (!block) return false;
        // Sleeps as long as the value is still 0, and returns at once if the job finished after
        // the check above.
        j->ready.wait(0);
    }
    // Cleared before a failure is thrown, so that one failure is reported once and the next
    // refresh can start.
    s.pending.reset();
    // A job begun before the last invalidation (a reshuffle) holds the old
    // sequence: the state stays invalid and shuffles anew.
    if (j->generation != s.generation) return true;
    if (j->failure) std::rethrow_exception(j->failure);
    s.order = std::move(j->order);
    s.group_starts = std::move(j->group_starts);
    s.valid = true;
    return true;
}

std::shared_ptr<shuffle_table::state> shuffle_table::refreshed(std::size_t playlist, shuffle_mode mode,
                                                              const std::vector<metadb_handle_ptr>& items) {
    const std::shared_ptr<state> s = at(playlist);
    if (!s) return nullptr;
    begin_refresh(*s, mode, items);
    // begin_refresh has waited for the previous job; this waits for the one it has just started.
    wait(*s, true);
    return s;
}

std::size_t shuffle_table::random_start(const state& s) {
    const std::size_t length = s.order.size();
    if (length == 0) return SIZE_MAX;
    mersenne_twister_state random;
    mersenne_twister_seed(random, next_seed());
    // Starts at the first track of a random group rather than in the middle of an album or folder.
    if (!s.group_starts.empty()) {
        const uint64_t r = mersenne_twister_next(random);
        // Scales the 32-bit draw to the number of groups: with 5 groups, r = 2^31 gives (2^31 * 5)
        // >> 32 = 2. The 64-bit type of r keeps the product from overflowing.
        const std::size_t k = std::size_t((r * uint32_t(s.group_starts.size())) >> 32);
        if (s.group_starts[k] < length) return s.group_starts[k];
    }
    const uint64_t r = mersenne_twister_next(random);
    return std::size_t((r * uint32_t(length)) >> 32);
}

namespace {
std::size_t first_row(const std::vector<metadb_handle_ptr>& items, const metadb_handle_ptr& handle) {
    // A track that stands in the list more than once is found at its first row.
    for (std::size_t k = 0; k < items.size(); ++k)
        if (items[k] == handle) return k;
    return SIZE_MAX;
}
} // namespace

bool shuffle_table::get_next(std::size_t playlist, shuffle_mode mode, const std::vector<metadb_handle_ptr>& items,
                             std::size_t focus, playlist_cursor& cursor, int direction, bool follow_focus) {
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::shared_ptr<state> s = refreshed(playlist, mode, items);
        if (!s) return false;
        const std::size_t length = s->order.size();
        if (length == 0) return false;
        std::size_t i = cursor.index;
        // The focus decides only when it is to be followed, exists and is not where the cursor
        // already stands.
        if (!follow_focus || focus == SIZE_MAX || focus == i) {
            if (i < items.size() && cursor.valid) {
                if (direction == 0) return true;
                // The cursor counts playlist rows, so the step goes from row to track, to its
                // neighbour in the sequence and back to a row.
                const std::size_t p = first_row(s->order, items[i]);
                if (p == SIZE_MAX) return false;
                // Adding length - 1 steps back without going below zero: in a sequence of 5, place
                // 0 leads to 4. The modulo below also leads from place 4 on to 0.
                const std::size_t step = direction > 0 ? p + 1 : p + length - 1;
                i = first_row(items, s->order[step % length]);
            } else {
                // From a gap or without a position there is no neighbour to go to, so a random
                // start is drawn.
                const std::size_t start = random_start(*s);
                if (start == SIZE_MAX) return false;
                i = first_row(items, s->order[start]);
            }
            if (i == SIZE_MAX) return false;
        } else {
            i = focus;
        }
        cursor = {i, true};
        return true;
    } catch (...) {
        // A bad pattern or a failed job counts as nothing to play; the cursor has not been moved.
        return false;
    }
}

bool shuffle_table::get_random(std::size_t playlist, shuffle_mode mode, const std::vector<metadb_handle_ptr>& items,
                               playlist_cursor& cursor) {
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::shared_ptr<state> s = refreshed(playlist, mode, items);
        if (!s) return false;
        const std::size_t start = random_start(*s);
        if (start == SIZE_MAX) return false;
        const std::size_t row = first_row(items, s->order[start]);
        if (row == SIZE_MAX) return false;
        cursor = {row, true};
        // A random pick begins a new sequence: the old one is dropped and the next is prepared in
        // the background, for a later step to collect.
        s->invalidate();
        begin_refresh(*s, mode, items);
        return true;
    } catch (...) {
        return false;
    }
}

void shuffle_table::on_item_chosen(std::size_t playlist, shuffle_mode mode,
                                   const std::vector<metadb_handle_ptr>& items) {
    // With the setting off, a track chosen by hand keeps the sequence, and the next step goes on
    // from that track's place in it.
    if (!shuffle_reshuffle_on_manual_change()) return;
    const std::shared_ptr<state> s = at(playlist);
    if (!s) return;
    try {
        // Comes before begin_refresh, so that a job still pending is waited for but not adopted.
        s->invalidate();
        begin_refresh(*s, mode, items);
    } catch (const std::exception& e) {
        // Nothing waits for this refresh; the next step refreshes again.
        console_broadcast_labelled("Shuffle", e.what());
    }
}

void shuffle_table::on_playlist_activated(std::size_t playlist, shuffle_mode mode,
                                          const std::vector<metadb_handle_ptr>& items) {
    const std::shared_ptr<state> s = at(playlist);
    if (!s) return;
    try {
        // Does not block: a job still running is left to finish, while a finished one is adopted
        // and a new refresh begun.
        if (wait(*s, false)) begin_refresh(*s, mode, items);
    } catch (const std::exception& e) {
        // Nothing waits for this refresh; the next step refreshes again.
        console_broadcast_labelled("Shuffle", e.what());
    }
}

std::vector<metadb_handle_ptr> shuffle_table::sequence(std::size_t playlist, std::vector<std::size_t>* group_starts) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::shared_ptr<state> s = at(playlist);
    if (!s) return {};
    // Adopts a pending result but begins no refresh, so the sequence may lag behind the playlist's
    // latest edits.
    wait(*s, true);
    if (group_starts) *group_starts = s->group_starts;
    return s->order;
}

// ---- "Reshuffle"

namespace {

// Shown only in menus built with Shift held.
service_factory_single_t<playback_menu_command, mainmenu_commands> g_reshuffle_command(
    GUID{0xD54EE911, 0x20C8, 0x4FC2, {0xB3, 0x60, 0x34, 0xEC, 0x41, 0x2A, 0x68, 0x53}}, "Reshuffle",
    "Resets the shuffle state, so that every playlist is shuffled anew.", mainmenu_display_flags::shift_only,
    [] { return true; },
    [] {
        playlist_manager::ptr manager;
        if (!std_api_try_get(manager)) return;
        // A manager of another class has no shuffle state to reset here, so the command does
        // nothing.
        if (auto* impl = dynamic_cast<playlist_manager_impl*>(manager.get_ptr())) impl->reshuffle();
    });

} // namespace
