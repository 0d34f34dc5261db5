// Where files handed to the running program go: the completion of an
// asynchronous location job started for a play or enqueue request from the
// command line or the shell. It picks the target playlist, puts the tracks
// there and, for a play request, starts playback from the first of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_incoming.h"

namespace tamberlyne_playlists {

// Main thread.
class process_locations_notify_shell : public process_locations_notify {
public:
    explicit process_locations_notify_shell(bool enqueue) : m_enqueue(enqueue) {}

    void on_processed(const metadb_handle_list_t& items) override;
    void on_cancelled() override {}

private:
    const bool m_enqueue;
};

// Runs the locations through the incoming item filter in the background and
// hands the tracks to a process_locations_notify_shell.
void process_locations_for_shell(const std::vector<std::string>& locations, bool enqueue);

} // namespace tamberlyne_playlists
