// The least a player of this kind holds with its first window open, for the
// desktop start benchmark: bench/gtk_list_window.c's window (a menu bar and
// a list of one row), in a C++ program, with what any such player has open
// by then besides: a connection to the sound server, made the way the
// player's output makes it (libsoundio's PulseAudio backend, its device list
// read), and its track database, an SQLite file opened and its schema read.
// The row the list shows comes from the database; the first start, which
// makes the profile, creates the file and puts the row in.
#include "gtk_list_window.h"

#include <soundio/soundio.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The one track, read from the database in DATA_FOLDER (made there when
// new); false with the reason on standard error when the file cannot be used.
bool read_track(const std::string& data_folder, std::vector<std::string>& track) {
    const std::string folder = data_folder + "/player-floor";
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        std::fprintf(stderr, "cannot make %s\n", folder.c_str());
        return false;
    }
    sqlite3* db = nullptr;
    const std::string path = folder + "/library.db";
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
    // The first statement reads the schema; only a new file is written to,
    // with the table and the row.
    ok = ok && sqlite3_exec(db,
                            "CREATE TABLE IF NOT EXISTS tracks(id INTEGER PRIMARY KEY, path TEXT UNIQUE, "
                            "title TEXT, artist TEXT, length TEXT);",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* query = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "SELECT title, artist, length FROM tracks ORDER BY id LIMIT 1", -1, &query,
                                  nullptr) == SQLITE_OK;
    int step = ok ? sqlite3_step(query) : SQLITE_ERROR;
    if (step == SQLITE_DONE &&
        sqlite3_exec(db, "INSERT INTO tracks(path, title, artist, length) VALUES('song.wav', 'Tone', '', '3:00');",
                     nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_reset(query);
        step = sqlite3_step(query);
    }
    ok = step == SQLITE_ROW;
    if (ok) {
        for (int i = 0; i < 3; ++i) {
            const unsigned char* text = sqlite3_column_text(query, i);
            track.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
    } else {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), db ? sqlite3_errmsg(db) : "cannot open");
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    SoundIo* sound = soundio_create();
    if (!sound) return 1;
    sound->app_name = "player floor";
    if (const int err = soundio_connect_backend(sound, SoundIoBackendPulseAudio); err != SoundIoErrorNone) {
        std::fprintf(stderr, "no sound server: %s\n", soundio_strerror(err));
        return 1;
    }
    soundio_flush_events(sound);
    std::vector<std::string> track;
    if (!read_track(g_get_user_data_dir(), track)) return 1;
    show_list_window("player floor", track[0].c_str(), track[1].c_str(), track[2].c_str());
    gtk_main();
    soundio_destroy(sound);
    return 0;
}
