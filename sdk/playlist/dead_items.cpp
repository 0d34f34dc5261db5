/*
 * Decides which tracks still exist by rebuilding the set of locations their files offer now and
 * testing each track against it. Paths are first reduced to a distinct list, each is then expanded
 * into database handles, and results are reported only once that set is complete. Handles are
 * matched by address, so the check relies on handle_create giving the same object for the same
 * location.
 */
#include "sdk/playlist/dead_items.h"

#include "sdk/service/console.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"

#include <algorithm>
#include <string>
#include <vector>

bool metadb_check_dead_items(tamberlyne_io::abort_callback& abort,
                             const std::function<void(std::size_t, std::size_t)>& progress,
                             const metadb_handle_list_t& tracks,
                             const std::function<void(std::size_t, bool)>& receiver) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        if (tracks[i].is_valid()) paths.emplace_back(tracks[i]->get_location().get_path());
    // std::string orders by unsigned byte value.
    std::sort(paths.begin(), paths.end());
    // unique drops only adjacent repeats, hence the sort: paths b, a, b become a, b, b and then a,
    // b, so the progress total is 2.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    const service_ptr_t<metadb> database = metadb::get();
    std::vector<const metadb_handle*> valid;
    std::vector<metadb_handle_ptr> keep; // holds the handles that `valid` points to
    auto add = [&](const char* path, uint32_t subsong) {
        metadb_handle_ptr handle = database->handle_create(playable_location(path, subsong));
        // The raw pointer is taken before the move, which may leave handle empty.
        valid.push_back(handle.get_ptr());
        keep.push_back(std::move(handle));
    };
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (abort.is_aborting()) return false;
        progress(k, paths.size());
        const char* path = paths[k].c_str();
        const auto fs = tamberlyne_io::filesystem::g_get_interface(path);
        if (fs.is_valid() && fs->is_remote(path)) {
            add(path, 0);
            continue;
        }
        try {
            service_ptr_t<input_info_reader> reader;
            input_entry::g_open_for_info_read(reader, nullptr, path, abort);
            const uint32_t count = reader->get_subsong_count();
            for (uint32_t index = 0; index < count && !abort.is_aborting(); ++index)
                add(path, reader->get_subsong(index));
        } catch (const std::exception&) {
            // A file that cannot be read makes all its tracks dead.
        }
    }
    // An abort leaves the set incomplete, and going on would report tracks not yet looked up as
    // dead.
    if (abort.is_aborting()) return false;

    std::sort(valid.begin(), valid.end());
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        // An empty entry is dead without a lookup; binary_search needs the address order made
        // above.
        const bool dead = !tracks[i].is_valid() ||
                          !std::binary_search(valid.begin(), valid.end(), tracks[i].get_ptr());
        if (dead) {
            zcl::stringLite line("Invalid item: ");
            if (tracks[i].is_valid() && *tracks[i]->get_location().get_path() != '\0') {
                const playable_location& location = tracks[i]->get_location();
                line << console_location_text(location.get_path(), location.get_subsong());
            } else {
                line << "[invalid location]";
            }
            console_broadcast(line.c_str());
        }
        receiver(i, dead);
    }
    return !abort.is_aborting();
}
