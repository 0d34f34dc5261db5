// The three shuffle orders (tracks, albums, folders): each playlist keeps a
// shuffled sequence of its distinct tracks that survives edits. A refresh
// job brings the sequence in step with the playlist's items on the CPU pool,
// touching only what was added or removed: removed tracks leave, added tracks
// land at random places (track mode) or as groups of their own, sorted
// inside, at random places among the existing groups (album and folder
// modes). The table of states follows the playlists' indexes. Main thread,
// except the jobs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/playlists/order/playback_order.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/random_generator.h"

namespace zcl {
class bit_array;
}

enum class shuffle_mode { tracks, albums, folders };

class shuffle_table {
public:
    // Runs a refresh job; by default on the CPU pool, or here when there is
    // none.
    using job_runner = std::function<void(std::function<void()>)>;

    shuffle_table();
    ~shuffle_table();

    // Seeds the source of every generator the orders make.
    void seed(uint32_t value);
    void set_job_runner(job_runner runner);

    // Upkeep as playlists come, go and move; out-of-step lengths discard all.
    void reset(std::size_t count);
    void insert(std::size_t index);
    void remove(const zcl::bit_array& mask, std::size_t old_count);
    void reorder(const std::size_t* order, std::size_t count);
    void discard_all();
    // Every playlist is shuffled from scratch at its next refresh.
    void reshuffle_all();

    // The order's steps over the playing playlist's items; the cursor moves.
    bool get_next(std::size_t playlist, shuffle_mode mode, const std::vector<metadb_handle_ptr>& items,
                  std::size_t focus, playlist_cursor& cursor, int direction, bool follow_focus);
    bool get_random(std::size_t playlist, shuffle_mode mode, const std::vector<metadb_handle_ptr>& items,
                    playlist_cursor& cursor);
    void on_item_chosen(std::size_t playlist, shuffle_mode mode, const std::vector<metadb_handle_ptr>& items);
    void on_playlist_activated(std::size_t playlist, shuffle_mode mode, const std::vector<metadb_handle_ptr>& items);

    // The playlist's sequence once its running job is done, and where its
    // groups start.
    std::vector<metadb_handle_ptr> sequence(std::size_t playlist, std::vector<std::size_t>* group_starts = nullptr);

    // The mode of a shuffle order of the order table, false for the others.
    static bool mode_of(std::size_t order, shuffle_mode& mode);

private:
    struct job;
    struct state;

    std::shared_ptr<state> at(std::size_t playlist);
    void begin_refresh(state& s, shuffle_mode mode, const std::vector<metadb_handle_ptr>& items);
    // Adopts a finished job; with block, waits for it. False when a job is
    // still running and block is off.
    bool wait(state& s, bool block);
    // The playlist's state brought in step with its items (null when the
    // table has no state for it). Under the table lock.
    std::shared_ptr<state> refreshed(std::size_t playlist, shuffle_mode mode,
                                     const std::vector<metadb_handle_ptr>& items);
    std::size_t random_start(const state& s);
    uint32_t next_seed();

    std::mutex m_lock;
    std::vector<std::shared_ptr<state>> m_states;
    mersenne_twister_state m_seeds;
    job_runner m_runner;
};

// The settings of the album mode and of manual track changes.
std::string shuffle_album_grouping();
std::string shuffle_album_sort();
bool shuffle_reshuffle_on_manual_change();
