// The built-in track property provider: its row tasks, the aggregates they
// share, the sequential and parallel enumeration and the service.
#include "player/properties/provider/track_property_provider_std.h"

#include "foundation/zcl/digests/crc32.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/utf8.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playback/channel_mask.h"
#include "sdk/threads/main_thread_timer.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace MultiProperties {

namespace {

using sink_t = std::function<void(const char*, double, const char*, const std::string&)>;

// Orders the value table of weighted_info_values so that spellings differing only in ASCII case
// share one entry: "FLAC" and "flac" compare as equivalent.
struct ascii_less {
    // ASCII letters fold; bytes of 0x80 and above compare as they are.
    bool operator()(const std::string& a, const std::string& b) const {
        // Only the common length is compared byte by byte; if it matches, the shorter string sorts
        // first, so "AAC" comes before "AAC LC".
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
            if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

// The tech info names is_our_tech_info answers true for, compared without regard to ASCII case.
const char* const g_claimed[] = {"bitrate",
                                 "codec",
                                 "codec_profile",
                                 "codec_long",
                                 "tool",
                                 "encoding",
                                 "samplerate",
                                 "channels",
                                 "bitspersample",
                                 "bitspersample_extra",
                                 "tagtype",
                                 "cue_embedded",
                                 "md5",
                                 "dsd_md5",
                                 "WAVEFORMATEXTENSIBLE_CHANNEL_MASK",
                                 "opus_header_gain",
                                 "samplerate_original",
                                 "video_codec",
                                 "stream_count",
                                 "iTunNORM",
                                 "Apple SoundCheck Gain"};

// What one enumeration reads: the tracks, their infos and their statistics.
struct inputs {
    // Held by reference, so the selection, the source and the statistics must outlive every task
    // that reads them. In a parallel run several tasks read them at the same time.
    const metadb_handle_list_t& tracks;
    track_property_provider_v3_info_source& source;
    // Null when the info source offers no statistics; stats_of then falls back to the track's
    // handle.
    track_property_stats_source* stats;

    std::size_t count() const { return tracks.get_count(); }
    const file_info& info(std::size_t i) const { return source.get_info(i); }
    tamberlyne_io::t_filestats2 stats_of(std::size_t i) const {
        if (stats) return stats->get_stats(i);
        return tamberlyne_io::t_filestats2::from_legacy(tracks[i]->get_file_stats());
    }
    const char* path(std::size_t i) const { return tracks[i]->get_location().get_path(); }
};

// Returns null when the field is absent. The text belongs to info, so it must not be kept longer
// than info itself.
const char* info_value(const file_info& info, const char* name) {
    const std::size_t index = info.find_info_field(name);
    return index == field_not_found ? nullptr : info.info_value_at(index);
}

using extractor_t = std::function<bool(const file_info&, std::string&)>;

// The returned function keeps the pointer, not a copy of the name, so name must stay valid as long
// as the extractor does; the callers here pass string literals. A field that is present but empty
// still counts as a value.
extractor_t extract_info(const char* name) {
    return [name](const file_info& info, std::string& out) {
        const char* v = info_value(info, name);
        if (!v) return false;
        out = v;
        return true;
    };
}

// Succeeds only when every track has the field with exactly the same bytes; case counts here,
// unlike in weighted_info_values. On failure out may already hold the first track's value, so
// callers must look at the result first.
bool common_info_value(const inputs& in, const char* name, std::string& out) {
    // Without this an empty selection would fall through the loop and report success with nothing
    // written to out.
    if (in.count() == 0) return false;
    for (std::size_t i = 0; i < in.count(); ++i) {
        const char* v = info_value(in.info(i), name);
        if (!v) return false;
        if (i == 0)
            out = v;
        else if (out != v)
            return false;
    }
    return true;
}

std::string percent_text(double share) {
    // Rounds to whole tenths of a percent, then splits the integer: a share of 2/3 becomes 667 and
    // prints as "66.7", and a full share becomes 1000 and prints as "100.0".
    const long long n = std::llround(share * 1000);
    return std::to_string(n / 10) + "." + std::to_string(n % 10);
}

// Sums up one value over the selection, weighting each track by its duration. A single value
// shared by all counted tracks comes back bare, otherwise each value gets its share: 180 s of FLAC
// and 60 s of MP3 give "FLAC (75.0%); MP3 (25.0%)". Returns false, leaving out untouched, when no
// track yields a value.
bool weighted_info_values(const inputs& in, const extractor_t& extract, std::string& out) {
    std::map<std::string, double, ascii_less> table;
    double total = 0;
    bool lacking = false;
    std::string value;
    for (std::size_t i = 0; i < in.count(); ++i) {
        const file_info& info = in.info(i);
        const double weight = info.get_duration();
        // Tracks without a positive length have no weight and are passed over in this first round;
        // written this way the test also rejects NaN.
        if (!(weight > 0)) continue;
        // emplace keeps an existing entry, so the first spelling met is the one displayed and
        // later ones only add their weight to it.
        if (extract(info, value))
            table.emplace(value, 0.0).first->second += weight;
        else
            lacking = true;
        // Tracks lacking the value still count towards the total, so the shares may add up to less
        // than 100%: 300 s of AAC beside 100 s without a value gives "AAC (75.0%)".
        total += weight;
    }
    // No track with a length had a value, as with streams of unknown duration. The count starts
    // over with every track weighing the same, so two MP3 tracks and one AAC track of zero length
    // give 66.7% and 33.3%.
    if (table.empty()) {
        total = 0;
        for (std::size_t i = 0; i < in.count(); ++i) {
            if (extract(in.info(i), value))
                table.emplace(value, 0.0).first->second += 1;
            else
                lacking = true;
            total += 1;
        }
    }
    if (table.empty()) return false;
    // The bare value would be misleading if some counted track lacks it, so in that case the
    // percentage is kept even for a single entry.
    if (table.size() == 1 && !lacking) {
        out = table.begin()->first;
        return true;
    }
    std::vector<std::pair<std::string, double>> shares;
    for (const auto& [text, weight] : table)
        shares.emplace_back(text, weight / total);
    // Largest share first. The sort is stable, so equal shares stay in the alphabetical order of
    // the table.
    std::stable_sort(shares.begin(), shares.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    out.clear();
    for (const auto& [text, share] : shares) {
        if (!out.empty()) out += "; ";
        out += text + " (" + percent_text(share) + "%)";
    }
    return true;
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so a two-byte letter
// such as "é" counts once.
std::size_t utf8_chars(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Items joined by ", " until the text passes 100 characters (bytes when
// byBytes), then " ...".
struct limited_list {
    std::string text;
    bool byBytes = false;
    bool ended = false;
    void add(const std::string& item) {
        if (ended) return;
        // The length is tested before an item is added, not after, so the last item is never cut
        // and the text may run well past 100. With 95 characters present a 30-character item still
        // goes in; the next one only adds the " ..." mark.
        if ((byBytes ? text.size() : utf8_chars(text)) > 100) {
            text += " ...";
            ended = true;
            return;
        }
        if (!text.empty()) text += ", ";
        text += item;
    }
};

bool is_path_separator(char c) {
    return c == '/' || c == '\\' || c == ':' || c == '|';
}

// Extracts the display name of the file from a path. fs is a cache owned by the caller:
// consecutive paths of the same file system reuse it and save a lookup for each track.
std::string file_name_of(const char* path, tamberlyne_io::filesystem::ptr& fs) {
    if (fs.is_empty() || !fs->is_our_path(path)) {
        // Released first so that a lookup that finds nothing leaves fs empty, and not set to the
        // file system of an earlier path.
        fs.release();
        tamberlyne_io::filesystem_for_path(fs, path);
    }
    if (fs.is_valid()) {
        tamberlyne_io::filesystem_v2::ptr v2;
        zcl::stringLite name;
        if (fs->service_query_t(v2)) {
            v2->extract_file_name(path, name);
            return name.c_str();
        }
        // A file system without name extraction: its paths use "/" here.
        const char* slash = std::strrchr(path, '/');
        return slash ? slash + 1 : path;
    }
    // No file system takes the path, so it is split as plain text: the part after the last
    // separator, without anything from a "?" on. "a/b.mp3?x=1" gives "b.mp3".
    std::string text(path);
    std::size_t cut = std::string::npos;
    // The index is unsigned, so the test and the decrement share one expression; the body sees
    // size - 1 down to 0 and an empty text never enters the loop.
    for (std::size_t i = text.size(); i-- > 0;)
        if (is_path_separator(text[i])) {
            cut = i;
            break;
        }
    if (cut != std::string::npos) text = text.substr(cut + 1);
    const std::size_t q = text.find('?');
    if (q != std::string::npos) text.resize(q);
    return text;
}

std::string folder_of(const char* path) {
    std::string text;
    // Local paths only lose their seven-character prefix; for others the file system's display
    // path is what gets split.
    if (std::strncmp(path, "file://", 7) == 0) {
        text = path + 7;
    } else {
        zcl::stringLite display;
        tamberlyne_io::filesystem::g_get_display_path(path, display);
        text = display.c_str();
    }
    for (std::size_t i = text.size(); i-- > 0;) {
        if (!is_path_separator(text[i])) continue;
        // A separator directly before the last one means the folder is a root, and the trailing
        // separator must stay: "C:\a.mp3" gives "C:\", while "C:\Music\a.mp3" gives "C:\Music".
        if (i > 0 && is_path_separator(text[i - 1])) return text.substr(0, i + 1);
        return text.substr(0, i);
    }
    // A path without any separator has no folder; location_names skips the empty result.
    return {};
}

// Emits the path and subsong rows only when every track lies in the same file, then the names and
// folders of the whole selection, each distinct text once and in order of first appearance.
void location_names(const inputs& in, const sink_t& sink) {
    const std::size_t n = in.count();
    if (n == 0) return;
    bool samePath = true;
    // Comparing with the first path is enough, since equality carries over; the loop stops at the
    // first difference.
    for (std::size_t i = 1; i < n && samePath; ++i)
        samePath = std::strcmp(in.path(i), in.path(0)) == 0;
    if (samePath) {
        zcl::stringLite display;
        tamberlyne_io::filesystem::g_get_display_path(in.path(0), display);
        sink(section_location, 2, "File path", display.c_str());
        if (!tamberlyne_io::filesystem::g_is_remote(in.path(0))) {
            limited_list indexes;
            // The items are decimal digits, so bytes and characters are the same number and the
            // cheaper count will do.
            indexes.byBytes = true;
            for (std::size_t i = 0; i < n; ++i)
                indexes.add(std::to_string(in.tracks[i]->get_location().get_subsong()));
            sink(section_location, 4, "Subsong index", indexes.text);
        }
    }
    limited_list names, folders;
    std::set<std::string> seenNames, seenFolders;
    tamberlyne_io::filesystem::ptr fs;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = file_name_of(in.path(i), fs);
        // The set decides what is new while the list keeps the order and the length limit. The set
        // goes on growing after the list has ended, which keeps the choice between singular and
        // plural label below correct.
        if (!name.empty() && seenNames.insert(name).second) names.add(name);
        const std::string folder = folder_of(in.path(i));
        if (!folder.empty() && seenFolders.insert(folder).second) folders.add(folder);
    }
    if (!seenNames.empty())
        sink(section_location, 0, seenNames.size() == 1 ? "File name" : "File names", names.text);
    if (!seenFolders.empty())
        sink(section_location, 1, seenFolders.size() == 1 ? "Folder name" : "Folder names", folders.text);
}

// Adds up the size of each distinct file, so several subsongs of one file count its size once.
// Unknown sizes add nothing, and a total of 0 gives no row.
void location_size(const inputs& in, const sink_t& sink) {
    // Distinct paths through 256 buckets chosen by the low byte of their CRC.
    std::set<std::string> buckets[256];
    uint64_t total = 0;
    for (std::size_t i = 0; i < in.count(); ++i) {
        const char* path = in.path(i);
        const uint32_t crc = zcl::crc32_update(0, path, std::strlen(path));
        // The CRC only picks the bucket; the set inside compares whole paths, so two paths with
        // equal checksums are still counted separately.
        if (!buckets[crc & 0xFF].insert(path).second) continue;
        const auto size = in.stats_of(i).m_size;
        if (size != tamberlyne_io::filesize_invalid) total += size;
    }
    if (total == 0) return;
    // The label follows the number of tracks and not of files: two subsongs of one file are shown
    // as "Total size".
    sink(section_location, 5, in.count() == 1 ? "File size" : "Total size", size_with_bytes(total));
}

// Shows the newest time among the tracks. Unknown times are ignored, and there is no row when none
// is known.
void location_modified(const inputs& in, const sink_t& sink) {
    tamberlyne_io::t_filetimestamp latest = 0;
    for (std::size_t i = 0; i < in.count(); ++i) {
        const auto t = in.stats_of(i).m_timestamp;
        if (t != tamberlyne_io::filetimestamp_invalid && t > latest) latest = t;
    }
    if (latest != 0) sink(section_location, 6, "Last modified", zcl::filetime_to_text(latest).c_str());
}

// Unlike the modification time this needs agreement: one track with an unknown or different
// creation time drops the row.
void location_created(const inputs& in, const sink_t& sink) {
    if (in.count() == 0) return;
    tamberlyne_io::t_filetimestamp common = 0;
    for (std::size_t i = 0; i < in.count(); ++i) {
        auto t = in.stats_of(i).m_timestamp_created;
        // The invalid marker and 0 both mean unknown here; folding them together leaves one test
        // below.
        if (t == tamberlyne_io::filetimestamp_invalid) t = 0;
        if (t == 0 || (i > 0 && t != common)) return;
        common = t;
    }
    sink(section_location, 7, "Created", zcl::filetime_to_text(common).c_str());
}

void location_attributes(const inputs& in, const sink_t& sink) {
    if (in.count() == 0) return;
    // Starts with all bits set, so that the AND over the tracks keeps what all of them share. The
    // early return above matters here: with no tracks every attribute would appear to be set.
    uint32_t bits = ~0u;
    for (std::size_t i = 0; i < in.count(); ++i) {
        const auto s = in.stats_of(i);
        // A bit counts only when the statistics also mark it as valid; an attribute unknown for
        // one track is therefore not listed.
        bits &= s.m_attribs & s.m_attribs_valid;
    }
    // The position in this table is the bit number tested below, so the order must not change and
    // a new name needs the loop bound raised.
    static const char* const names[] = {"read-only", "folder", "hidden", "system", "remote", "network"};
    std::string text;
    for (unsigned b = 0; b < 6; ++b) {
        if (!(bits & (1u << b))) continue;
        if (!text.empty()) text += ", ";
        text += names[b];
    }
    if (!text.empty()) sink(section_location, 8, "Attributes", text);
}

void general_duration(const inputs& in, const sink_t& sink) {
    double sum = 0;
    for (std::size_t i = 0; i < in.count(); ++i) {
        const double length = in.info(i).get_duration();
        // Tracks of unknown length add nothing to the sum.
        if (length > 0) sum += length;
    }
    if (!(sum > 0)) return;
    std::string text = zcl::format_time_span_fraction(sum, 3).c_str();
    std::string rate;
    // A sample count makes sense only with one rate for all tracks. With 44100 Hz and a sum of 2.5
    // s the row ends in "(110 250 samples)".
    if (common_info_value(in, "samplerate", rate)) {
        const double r = std::atof(rate.c_str());
        if (r > 0) text += " (" + grouped_digits(static_cast<uint64_t>(std::llround(r * sum))) + " samples)";
    }
    sink(section_general, 0, "Duration", text);
}

// Shows the bitrate as stored when all tracks agree, otherwise the average weighted by duration.
// 100 s at 320 and 300 s at 128 give (32000 + 38400) / 400, that is 176 kbps.
void general_bitrate(const inputs& in, const sink_t& sink) {
    std::string common;
    if (common_info_value(in, "bitrate", common)) {
        sink(section_general, 5, "Bitrate", common + " kbps");
        return;
    }
    double weighted = 0, lengths = 0;
    for (std::size_t i = 0; i < in.count(); ++i) {
        const file_info& info = in.info(i);
        const double length = info.get_duration();
        const char* b = info_value(info, "bitrate");
        // A track without a length or a usable bitrate is left out of both sums, so it does not
        // pull the average down.
        if (!(length > 0) || !b) continue;
        const double rate = std::atof(b);
        if (!(rate > 0)) continue;
        weighted += rate * length;
        lengths += length;
    }
    if (!(lengths > 0)) return;
    const double average = std::floor(weighted / lengths + 0.5);
    // An average under 0.5 rounds to 0 and is not worth a row.
    if (average == 0) return;
    sink(section_general, 5, "Average bitrate", std::to_string(static_cast<long long>(average)) + " kbps");
}

void general_codec(const inputs& in, const sink_t& sink) {
    std::string codec;
    if (!weighted_info_values(in, extract_info("codec"), codec)) return;
    sink(section_general, 6, "Codec", codec);
    std::string profile;
    // Prefers the long codec name, then the codec followed by its profile, then the codec alone. A
    // profile without a codec yields nothing.
    const extractor_t detailed = [](const file_info& info, std::string& out) {
        if (const char* l = info_value(info, "codec_long")) {
            out = l;
            return true;
        }
        const char* c = info_value(info, "codec");
        if (!c) return false;
        out = c;
        if (const char* p = info_value(info, "codec_profile")) out += std::string(" ") + p;
        return true;
    };
    // When no track has more detail than its codec, both texts come out the same and the second
    // row would only repeat the first.
    if (weighted_info_values(in, detailed, profile) && profile != codec)
        sink(section_general, 7, "Codec profile", profile);
}

void weighted_row(const inputs& in, const sink_t& sink, const char* label, double priority,
                  const extractor_t& e) {
    std::string value;
    if (weighted_info_values(in, e, value)) sink(section_general, priority, label, value);
}

void common_row(const inputs& in, const sink_t& sink, const char* label, double priority, const char* field) {
    std::string value;
    if (common_info_value(in, field, value)) sink(section_general, priority, label, value);
}

// Gives the channel count followed by the speaker names when a mask is present and not zero. A
// missing mask or one that does not parse as a number leaves the count alone.
bool extract_channels(const file_info& info, std::string& out) {
    const char* channels = info_value(info, "channels");
    if (!channels || !*channels) return false;
    out = channels;
    const char* mask = info_value(info, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK");
    // Base 0 lets strtoul accept decimal as well as hexadecimal text with a 0x prefix.
    const uint32_t bits = mask ? static_cast<uint32_t>(std::strtoul(mask, nullptr, 0)) : 0;
    if (bits != 0) {
        zcl::stringLite names;
        channel_mask_to_text(bits, names);
        out += std::string(": ") + names.c_str();
    }
    return true;
}

// Appends the extra text in brackets after the bit count. Tracks with the same count but different
// extra texts therefore become separate entries in the weighted row.
bool extract_bits(const file_info& info, std::string& out) {
    const char* bits = info_value(info, "bitspersample");
    if (!bits || !*bits) return false;
    out = bits;
    if (const char* extra = info_value(info, "bitspersample_extra")) out += std::string(" (") + extra + ")";
    return true;
}

bool extract_rate(const file_info& info, std::string& out) {
    const char* rate = info_value(info, "samplerate");
    if (!rate || !*rate) return false;
    out = std::string(rate) + " Hz";
    return true;
}

std::string gain_text(float gain) {
    char text[16];
    replaygain_format_gain(gain, text);
    return text;
}
std::string peak_text(float peak) {
    char text[16];
    replaygain_format_peak(peak, text);
    return text;
}

// Keeps each of the four values only while all tracks agree on it exactly. A value replaced by the
// unset marker stays unset: a later track either differs from the marker, which sets it again, or
// equals it.
void replaygain_values(const inputs& in, const sink_t& sink) {
    replaygain_record common;
    for (std::size_t i = 0; i < in.count(); ++i) {
        const replaygain_record rg = in.info(i).load_replaygain();
        if (i == 0) {
            common = rg;
            continue;
        }
        if (common.track_gain != rg.track_gain) common.track_gain = replaygain_record::gain_unset;
        if (common.album_gain != rg.album_gain) common.album_gain = replaygain_record::gain_unset;
        if (common.track_peak != rg.track_peak) common.track_peak = replaygain_record::peak_unset;
        if (common.album_peak != rg.album_peak) common.album_peak = replaygain_record::peak_unset;
    }
    if (common.is_track_gain_set()) sink(section_replaygain, 0, "Track gain", gain_text(common.track_gain));
    if (common.is_track_peak_set()) sink(section_replaygain, 1, "Track peak", peak_text(common.track_peak));
    if (common.is_album_gain_set()) sink(section_replaygain, 2, "Album gain", gain_text(common.album_gain));
    if (common.is_album_peak_set()) sink(section_replaygain, 3, "Album peak", peak_text(common.album_peak));
}

void replaygain_total_peak(const inputs& in, const sink_t& sink) {
    float top = 0;
    std::size_t withPeak = 0;
    for (std::size_t i = 0; i < in.count(); ++i) {
        const float peak = in.info(i).load_replaygain().track_peak;
        // Tracks without a peak are skipped but remain in the track count, so three known peaks
        // among five tracks add "(3/5 tracks)" to the text.
        if (!replaygain_record::is_peak_set(peak)) continue;
        ++withPeak;
        if (peak > top) top = peak;
    }
    if (!(top > 0)) return;
    std::string text = peak_text(top);
    if (withPeak < in.count())
        text += " (" + std::to_string(withPeak) + "/" + std::to_string(in.count()) + " tracks)";
    sink(section_replaygain, 4, "Total peak", text);
}

// Owns copies of all texts, because the rows are delivered after the tasks that built them have
// finished.
struct collected_row {
    std::string section;
    double priority;
    std::string label;
    std::string value;
};

// Rows of a parallel enumeration, in the order the tasks appended them.
struct property_row_collector {
    std::mutex lock; // guards rows: the tasks append from several threads
    std::vector<collected_row> rows;
};

} // namespace

std::string grouped_digits(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The digits still to come decide where a space goes: for 4718592 that is 6 before the
        // second digit and 3 before the fifth, giving "4 718 592".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

std::string size_with_bytes(uint64_t bytes) {
    uint64_t divisor = 1;
    std::string text = zcl::format_file_size(bytes, &divisor).c_str();
    // The formatter reports the unit it divided by; a divisor of 1 means the text already states
    // the exact bytes.
    if (divisor > 1) text += " (" + grouped_digits(bytes) + " bytes)";
    return text;
}

// 100 tracks on 8 hardware threads give 1, 101 tracks give 6, and 101 tracks on 2 hardware threads
// give 2.
std::size_t enumerate_thread_count(std::size_t trackCount, bool parallel, unsigned hardwareThreads) {
    if (!parallel || trackCount <= 100) return 1;
    // The standard library reports 0 when the number of hardware threads is not known.
    if (hardwareThreads == 0) return 1;
    return std::min<std::size_t>(hardwareThreads, 6);
}

void enumerate_properties_impl(const metadb_handle_list_t& tracks,
                               track_property_provider_v3_info_source& source,
                               track_property_callback_v2& callback, tamberlyne_io::abort_callback& abort,
                               bool parallel, unsigned hardwareThreads) {
    // The statistics interface is optional and found by a cast; a source that does not implement
    // it yields null here.
    const inputs in{tracks, source, dynamic_cast<track_property_stats_source*>(&source)};
    const std::size_t threads = enumerate_thread_count(tracks.get_count(), parallel, hardwareThreads);
    auto collector = std::make_shared<property_row_collector>();
    // All tasks write through this one function. With one thread it calls the callback directly;
    // otherwise it only collects under the lock, so the callback is never entered from a worker.
    sink_t sink;
    if (threads == 1)
        sink = [&callback](const char* section, double priority, const char* label,
                           const std::string& value) {
            callback.set_property(section, priority, label, value.c_str());
        };
    else
        sink = [collector](const char* section, double priority, const char* label,
                           const std::string& value) {
            std::lock_guard<std::mutex> guard(collector->lock);
            collector->rows.push_back({section, priority, label, value});
        };

    std::vector<std::function<void()>> tasks;
    auto task = [&](void (*fn)(const inputs&, const sink_t&)) {
        // The closures refer to in and sink on this stack frame, so no task may run after this
        // function has returned. Only fn is copied.
        tasks.push_back([&in, &sink, fn] { fn(in, sink); });
    };
    auto weighted = [&](const char* label, double priority, extractor_t e) {
        // The extractor is copied into the task because the parameter e is gone by the time the
        // task runs.
        tasks.push_back([&in, &sink, label, priority, e] { weighted_row(in, sink, label, priority, e); });
    };
    auto common = [&](const char* label, double priority, const char* field) {
        tasks.push_back(
            [&in, &sink, label, priority, field] { common_row(in, sink, label, priority, field); });
    };
    // The callback is asked here, on the calling thread, before any task starts; an unwanted
    // section costs no work at all.
    if (callback.is_group_wanted(section_location)) {
        task(location_names);
        task(location_size);
        task(location_modified);
        task(location_created);
        task(location_attributes);
    }
    if (callback.is_group_wanted(section_general)) {
        task(general_duration);
        task(general_bitrate);
        task(general_codec);
        // The order of these lines is not the priority order. The priority travels with each row,
        // and two rows may share one, as Tool and Encoding do with 9.
        weighted("Video codec", 8, extract_info("video_codec"));
        weighted("Tool", 9, extract_info("tool"));
        weighted("Encoding", 9, extract_info("encoding"));
        weighted("Audio streams", 11, extract_info("stream_count"));
        weighted("Sample rate", 1, extract_rate);
        weighted("Channels", 3, extract_channels);
        weighted("Bits per sample", 4, extract_bits);
        weighted("Tag type", 12, extract_info("tagtype"));
        common("Embedded cuesheet", 13, "cue_embedded");
        common("Audio MD5", 14, "md5");
        common("DSD audio MD5", 14, "dsd_md5");
        common("Audio MD5 (subsong)", 15, "subsong_md5");
        common("Original sample rate", 2, "samplerate_original");
        common("Opus header gain", 2, "opus_header_gain");
        common("Apple SoundCheck gain", 17, "Apple SoundCheck Gain");
    }
    // Comes before any task has run, so an abort that is already set ends a sequential or a
    // parallel call without a single row.
    tamberlyne_io::throw_exception_aborted(abort);
    if (callback.is_group_wanted(section_replaygain)) {
        task(replaygain_values);
        // For a single track the total would merely repeat its track peak.
        if (tracks.get_count() > 1) task(replaygain_total_peak);
    }

    if (threads == 1) {
        for (const auto& t : tasks)
            t();
        return;
    }
    // Hands each task index to exactly one worker, whichever asks next, so slow and quick tasks
    // even out between the threads.
    std::atomic<std::size_t> next{0};
    // The workers use locals of this function by reference, so this relies on the call coming back
    // only when all of them are done.
    cpuThreadPoolRunMulti(
        [&] {
            for (;;) {
                // Checked between tasks only; a task that has begun runs to its end before the
                // abort takes effect.
                tamberlyne_io::throw_exception_aborted(abort);
                const std::size_t index = next.fetch_add(1);
                if (index >= tasks.size()) return;
                tasks[index]();
            }
        },
        threads);
    // An exception from the run above skips this loop, and the collected rows are dropped. Rows of
    // one task stay in sequence, but the order between tasks can differ from run to run.
    for (const auto& row : collector->rows)
        callback.set_property(row.section.c_str(), row.priority, row.label.c_str(), row.value.c_str());
}

void enumerate_properties_impl(const metadb_handle_list_t& tracks,
                               track_property_provider_v3_info_source& source,
                               track_property_callback_v2& callback, tamberlyne_io::abort_callback& abort,
                               bool parallel) {
    enumerate_properties_impl(tracks, source, callback, abort, parallel, std::thread::hardware_concurrency());
}

namespace {

// Reads each track's info from its handle.
class handle_info_source final : public track_property_provider_v3_info_source {
public:
    // Fetches all infos up front and keeps the containers, so the references get_info hands out
    // stay valid as long as this object lives, and later calls only read the vector.
    explicit handle_info_source(const metadb_handle_list_t& tracks) : m_infos(tracks.get_count()) {
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            m_infos[i] = tracks[i]->info_or_empty();
    }
    const file_info& get_info(std::size_t index) override { return m_infos[index]->info(); }

private:
    std::vector<metadb_info_container::ptr> m_infos;
};

// Answers every section.
class all_sections final : public track_property_callback_v2 {
public:
    // Adapts the older callback interface to the newer one. It stores a reference, so it must not
    // outlive inner.
    explicit all_sections(track_property_callback& inner) : m_inner(inner) {}
    void set_property(const char* group, double priority, const char* name, const char* value) override {
        m_inner.set_property(group, priority, name, value);
    }
    bool is_group_wanted(const char*) override { return true; }

private:
    track_property_callback& m_inner;
};

// The older entry points build on the newer ones: the first wraps the callback, the second
// supplies infos from the handles, the third runs sequentially. Only enumerate_properties_v4 takes
// the caller's abort and allows several threads.
class track_property_provider_std : public track_property_provider_v4 {
public:
    void enumerate_properties(const metadb_handle_list_t& tracks,
                              track_property_callback& callback) override {
        all_sections wrapper(callback);
        enumerate_properties_v2(tracks, wrapper);
    }
    bool is_our_tech_info(const char* name) override {
        for (const char* claimed : g_claimed)
            if (zcl::stricmp_ascii_equal(name, claimed)) return true;
        return false;
    }
    void enumerate_properties_v2(const metadb_handle_list_t& tracks,
                                 track_property_callback_v2& callback) override {
        handle_info_source source(tracks);
        enumerate_properties_v3(tracks, source, callback);
    }
    void enumerate_properties_v3(const metadb_handle_list_t& tracks,
                                 track_property_provider_v3_info_source& source,
                                 track_property_callback_v2& callback) override {
        // This interface has no abort to pass on; nothing sets this local one.
        tamberlyne_io::abort_callback_impl never;
        enumerate_properties_impl(tracks, source, callback, never, false);
    }
    void enumerate_properties_v4(const metadb_handle_list_t& tracks,
                                 track_property_provider_v3_info_source& source,
                                 track_property_callback_v2& callback,
                                 tamberlyne_io::abort_callback& abort) override {
        enumerate_properties_impl(tracks, source, callback, abort, true);
    }
};

// The provider has no data members, so this single instance can serve calls from several threads
// without a lock.
service_factory_single_t<track_property_provider_std, track_property_provider> g_provider;

} // namespace

} // namespace MultiProperties
