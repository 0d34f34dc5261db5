// The user's radio stations in radio.sqlite in the profile folder: stations
// added from the directory, and streams recorded while they play (while
// "radio.trackPlaying" is on). Every operation holds the store lock for its
// whole length and may throw the SQLite wrapper's errors (sqliteError,
// sqliteFileBusyError, sqliteCorruptedError). Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/core/config/sqlite.h"

class file_info;

namespace tlyn_radio {

struct radio_station_t {
    std::string name;
    std::string URL;
    std::string codec; // empty when unknown
    int32_t bitrate = 0;
};

// "audio/mpeg" and "mp3" become "MP3", "audio/x-flac" "FLAC", and so on for
// AAC, Ogg and Opus; anything else stays as it is.
std::string normalize_codec(const std::string& text);

class radio_station_store {
public:
    // path: the database file. unclean_exit: the previous run did not end,
    // so a file that fails the quick check is set aside on open.
    radio_station_store(std::string path, bool unclean_exit);

    // Opens or creates the file, adding columns that older files lack.
    // Nothing when open.
    void open();
    // Unordered stations first (by name), then by the user's order.
    std::vector<radio_station_t> list();
    // Each listed station gets its index as its place in the user's order.
    void save_order(const std::vector<radio_station_t>& stations);
    // Deletes the rows of every name (all stations of that name) and of
    // every URL.
    void remove(const std::vector<std::string>& names, const std::vector<std::string>& urls);
    // Records a station. Unforced (a stream seen while playing): nothing
    // while "radio.trackPlaying" is off; a stored URL only gets a bitrate
    // still at 0 filled in. Forced (the user's choice): the row of the URL
    // is replaced and loses its place in the user's order. True when a row
    // changed; the change is announced to the station lists.
    bool add_station(const std::string& url, const file_info& info, bool force);

    // Told on the main thread after each change.
    std::function<void()> on_changed;

private:
    void open_locked();

    const std::string m_path;
    const bool m_unclean_exit;
    std::mutex m_lock; // the store lock: held by every operation
    CSQLite m_db;
};

// The profile's store, made on first use.
radio_station_store& radio_store();

// Records a played stream or a chosen station in the profile's store.
bool radio_store_add_station(const std::string& url, const file_info& info, bool force);

} // namespace tlyn_radio
