// The bridge between the bit-compare driver, written against the general
// library (string maps for locations, its streams, KV::user_abort), and the
// player's tracks and files.
#pragma once

#include "foundation/kv/stream.h"
#include "sdk/service/abort_callback.h"
#include "sdk/filesystem/file.h"
#include "sdk/metadb/metadb_handle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// "location" (the path) and, for a subsong other than 0, "subsong".
using location_map = std::map<std::string, std::string>;

void location_to_map(const playable_location& location, location_map& out);
// KV::invalid_input without "location"; "subsong" must be a decimal number.
playable_location location_from_map(const location_map& map);
// The location as console lines write it.
std::string location_text(const location_map& map);

// A library stream over a player file; every call passes the token on and a
// cancellation comes out as KV::user_abort. A file that cannot seek is
// reopened for a seek backwards and read forward to the target.
class track_stream_adapter : public KV::streamInSeekable {
public:
    track_stream_adapter(tamberlyne_io::file_ptr file, tamberlyne_io::abort_callback& abort);
    std::size_t read(void* buffer, std::size_t n) override;
    std::size_t readSome(void* buffer, std::size_t n) override { return read(buffer, n); }
    bool canSeek() override { return true; }
    void seek(uint64_t position) override;
    uint64_t tell() override;
    uint64_t size() override;

private:
    tamberlyne_io::file_ptr m_file;
    tamberlyne_io::abort_callback& m_abort;
};

// What the comparison's owner offers: the two track sets and opening a track
// for decoding with open flags (3, or 11 with the option set).
class bitcompare_owner {
public:
    struct opened {
        tamberlyne_io::file_ptr file; // the decoder's file
        uint64_t length = 0;          // the opener's length information
        uint32_t format = 0;          // the opener's format word
    };
    virtual playable_location location_a(std::size_t n) = 0;
    virtual playable_location location_b(std::size_t n) = 0;
    virtual opened open_for_decoding(const playable_location& location, unsigned flags,
                                     tamberlyne_io::abort_callback& abort) = 0;
    bool option = false;

protected:
    ~bitcompare_owner() = default;
};

// Progress kinds of the driver become the owner's: 1 to 2, 2 to 3, others 1.
unsigned bitcompare_progress_kind(unsigned driver_kind);

class bitcompare_host {
public:
    struct track {
        std::unique_ptr<track_stream_adapter> stream;
        uint64_t length = 0;
        uint32_t format = 0;
    };
    using progress_sink = std::function<void(unsigned kind, double value)>;

    bitcompare_host(bitcompare_owner& owner, tamberlyne_io::abort_callback& abort, progress_sink& progress)
        : m_owner(owner), m_abort(abort), m_progress(progress) {}

    location_map location_a(std::size_t n);
    location_map location_b(std::size_t n);
    // Opens the track for decoding behind a 512 KiB read-ahead.
    track open_track(const location_map& location);
    // A progress report of the driver, passed to the owner's sink.
    void report(unsigned kind, double value) { m_progress(bitcompare_progress_kind(kind), value); }

private:
    bitcompare_owner& m_owner;
    tamberlyne_io::abort_callback& m_abort;
    progress_sink& m_progress;
};
