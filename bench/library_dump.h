// A library export as the JSON benchmarks read and write it: 100,000 tracks,
// each an object with nested objects for its technical info, its tags (every
// tag a list of short strings, as a track may hold several values) and its
// statistics; about 60 MB of text as the indenting writer lays it out.
// Header only.
#pragma once

#include <string>

#include "foundation/kv/json.h"

namespace bench {

inline constexpr int library_dump_tracks = 100000;

// The tree of the dump, the same at every call.
inline KV::jsonValue library_dump_tree(int tracks = library_dump_tracks) {
    using KV::jsonValue;
    static const char* const genres[] = {"Rock", "Pop", "Jazz", "Folk", "Classical", "Electronic", "Blues"};
    static const char* const codecs[] = {"FLAC", "MP3", "Vorbis", "Opus", "AAC"};
    auto list = [](std::string one) { return jsonValue(jsonValue::array_t{jsonValue(std::move(one))}); };
    jsonValue::array_t all;
    all.reserve(std::size_t(tracks));
    for (int i = 0; i < tracks; ++i) {
        const std::string artist = "Artist " + std::to_string(i % 500);
        const std::string album = "Album " + std::to_string(i % 9000);
        const int number = i % 12 + 1;
        jsonValue::object_t info;
        info["bitrate"] = jsonValue(900 + i % 300);
        info["codec"] = jsonValue(codecs[i % 5]);
        info["length"] = jsonValue(180.25 + (i % 1000) / 7.0);
        info["samplerate"] = jsonValue(i % 4 ? 44100 : 48000);
        info["gain"] = jsonValue("-" + std::to_string(i % 12) + ".52 dB");
        jsonValue::object_t meta;
        meta["album"] = list(album);
        meta["artist"] = list(artist);
        meta["date"] = list(std::to_string(1960 + i % 60));
        jsonValue::array_t genre{jsonValue(genres[i % 7])};
        if (i % 3 == 0) genre.emplace_back(genres[(i + 3) % 7]);
        meta["genre"] = jsonValue(std::move(genre));
        meta["title"] = list("Title \"" + std::to_string(i) + "\" \xC3\xA9t\xC3\xA9");
        meta["track"] = list(std::to_string(number));
        jsonValue::object_t stats;
        stats["added"] = jsonValue("2024-0" + std::to_string(i % 9 + 1) + "-1" + std::to_string(i % 10));
        stats["favourite"] = jsonValue(i % 3 == 0);
        stats["playcount"] = jsonValue(i % 40);
        jsonValue::object_t track;
        track["info"] = jsonValue(std::move(info));
        track["meta"] = jsonValue(std::move(meta));
        track["path"] = jsonValue("/music/" + artist + "/" + album + "/" + std::to_string(number) + ".flac");
        track["size"] = jsonValue(20000000 + i * 37 % 9000000);
        track["stats"] = jsonValue(std::move(stats));
        all.emplace_back(std::move(track));
    }
    return jsonValue(std::move(all));
}

// The dump's indented text, made once.
inline const std::string& library_dump_text() {
    static const std::string text = library_dump_tree().toText(0);
    return text;
}

} // namespace bench
