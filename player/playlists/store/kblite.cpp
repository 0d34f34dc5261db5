// Writing and reading the item files of the playlist store.
#include "player/playlists/store/kblite.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/stringLite.h"
#include "player/filesystems/local_filesystem.h"
#include "player/filesystems/relative_path_filesystem.h"
#include "player/metadb/metadb_handle_impl.h"
#include "sdk/service/console.h"
#include "sdk/filesystem/text_file.h"

namespace kblite {

namespace {

constexpr double rewrite_timeout_seconds = 1.0;
constexpr std::size_t lines_per_worker = 5000;
constexpr std::size_t max_workers = 4;

// The location as one line, LF included.
void append_line(std::string& out, const playable_location& location) {
    // Every item passes through here on saving, and convert_line is the reverse: what one writes
    // the other must be able to split again.
    const char* path = location.get_path();
    zcl::stringLite relative;
    // The string already holds the earlier lines, so the cleaning below starts here and leaves
    // their LF and TAB bytes alone.
    const std::size_t start = out.size();
    // The + 3 steps over "://", so the relative form is made from the bare path. When none can be
    // made, the full location is written.
    if (tamberlyne_io::filesystem::has_scheme(path, "file") &&
        tamberlyne_io::profile_relative_path_make(relative, std::strstr(path, "://") + 3, "")) {
        out += relative.c_str();
    } else {
        out += path;
    }
    // A control byte would break the line apart or be taken for the subsong's TAB.
    for (std::size_t k = start; k < out.size(); ++k)
        if (static_cast<unsigned char>(out[k]) < 0x20) out[k] = '_';
    // Subsong 0 is left implicit; convert_line reads a line without a TAB as 0.
    if (location.get_subsong() != 0) {
        out += '\t';
        out += std::to_string(location.get_subsong());
    }
    out += '\n';
}

// Digits only; the empty text is 0. zcl::exception_invalid_params for any
// other byte, zcl::exception_overflow beyond 32 bits.
uint32_t parse_subsong(const char* text) {
    uint64_t value = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p < '0' || *p > '9') throw zcl::exception_invalid_params();
        value = value * 10 + uint64_t(*p - '0');
        // Tested after each digit, so value is at most 4294967295 before the next multiplication
        // and cannot overflow 64 bits. "4294967295" passes, "4294967296" throws at its last digit.
        if (value > UINT32_MAX) throw zcl::exception_overflow();
    }
    return uint32_t(value);
}

metadb_handle_ptr convert_line(const char* line) {
    while (*line == ' ')
        ++line;
    const char* tab = std::strchr(line, '\t');
    // The first TAB splits the line. A TAB with nothing after it gives subsong 0.
    const uint32_t subsong = tab ? parse_subsong(tab + 1) : 0;
    std::string path = tab ? std::string(line, tab) : std::string(line);
    // A leading dot marks the form relative to the program. If it cannot be resolved, the text is
    // kept as the path.
    if (!path.empty() && path[0] == '.') {
        zcl::stringLite absolute;
        if (tamberlyne_io::profile_relative_path_resolve(path.c_str(), absolute, true))
            path = absolute.c_str();
    }
    return metadb_handle_create(playable_location(path.c_str(), subsong));
}

} // namespace

std::size_t worker_count(std::size_t lines, std::size_t hardware_threads) {
    // Whole blocks count: 9,999 lines give 1, 12,000 give 2, and 40,000 give 8, which max_workers
    // cuts to 4.
    const std::size_t n = lines / lines_per_worker;
    if (n <= 1) return 1;
    // The outer max matters when the hardware thread count is reported as 0, which the standard
    // allows for "unknown".
    return std::max<std::size_t>(1, std::min({n, hardware_threads, max_workers}));
}

void save(const char* path, const metadb_handle_list_t& items, tamberlyne_io::abort_callback& abort) {
    // The whole text is built in memory before the file is touched, so a failure while building it
    // leaves the disk unchanged. An empty list gives a file of just the three mark bytes.
    std::string text = "\xEF\xBB\xBF";
    for (std::size_t k = 0; k < items.get_count(); ++k)
        append_line(text, items[k]->get_location());
    tamberlyne_io::local_filesystem_get()->rewrite_file(
        path, abort, rewrite_timeout_seconds,
        [&](tamberlyne_io::file_ptr out) { out->write(text.data(), text.size(), abort); });
}

metadb_handle_list_t load(const char* path, tamberlyne_io::abort_callback& abort, load_report* report,
                          std::size_t max_workers) {
    tamberlyne_io::text_file_lines text;
    text.load(tamberlyne_io::local_filesystem_get()->openEx(path, tamberlyne_io::open_mode_read, abort, 0),
              abort);
    const std::size_t count = text.lines.size();
    std::vector<metadb_handle_ptr> converted(count);
    // Each line's failure, kept apart so that the lines left out can be
    // reported in file order once every worker is done.
    std::vector<std::string> failures(count);
    // Workers draw the next line number from this counter, so each index goes to one thread and
    // the slots of converted and failures need no lock.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= count) return;
            try {
                converted[k] = convert_line(text.lines[k]);
            } catch (const std::exception& e) {
                // Caught per line, since an exception leaving a helper thread's function would end
                // the program.
                failures[k] = e.what();
            }
        }
    };
    // A limit of 0 passed by the caller still gives one worker, the calling thread.
    const std::size_t workers = std::max<std::size_t>(
        1, std::min(max_workers, worker_count(count, std::thread::hardware_concurrency())));
    std::vector<std::thread> helpers;
    for (std::size_t k = 1; k < workers; ++k)
        helpers.emplace_back(work);
    // The calling thread works too, hence the loop above starts at 1. The joins must come before
    // converted and failures are read.
    work();
    for (std::thread& t : helpers)
        t.join();

    metadb_handle_list_t out;
    std::size_t skipped = 0;
    // Walking by index restores file order, whatever order the threads finished in.
    for (std::size_t k = 0; k < count; ++k) {
        if (converted[k].is_valid()) {
            out.add_item(converted[k]);
            continue;
        }
        ++skipped;
        console_line line;
        line << "Playlist file \"" << path << "\", line " << uint64_t(k + 1)
             << ": left out, its subsong is no 32-bit number (" << failures[k].c_str() << ")";
    }
    if (report) *report = {workers, skipped};
    return out;
}

} // namespace kblite
