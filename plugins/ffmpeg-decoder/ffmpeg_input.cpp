/*
 * Plays, describes and tags audio by running ffprobe for the facts and ffmpeg for the sound.
 * open_v3() turns the class asked for into a reason, and one ffmpegInput finds the preset,
 * prepares the source and probes it; the decoder, info and stream objects are thin shells that
 * share it by pointer. ffmpeg's output goes through the player's own PCM input, and run() trims
 * those chunks to the subsong and to a pending skip. open() comes before all else, and
 * initialize() before run(). Writing tags drops the decoder and marks the probe stale, so the next
 * getInfo() probes again.
 */
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"

#include "sdk/playback/stream_choice.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>

#include "foundation/kv/net/file_http.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/paths.h"
#include "platform/shared/text.h"
#include "plugins/ffmpeg-decoder/decode_process.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/local_copy.h"
#include "plugins/ffmpeg-decoder/opus_header_gain.h"
#include "plugins/ffmpeg-decoder/probe.h"
#include "plugins/ffmpeg-decoder/sniffed_format.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/content_types.h"
#include "sdk/input/info_filter.h"
#include "sdk/input/tag_processor.h"

namespace ffmpeg_decoder {

using tamberlyne_io::exception_io_data;

namespace {

// openPcm() compares this with the GUID of each registered input, so it has to stay equal to the
// one the PCM input reports.
constexpr GUID pcm_input_guid = {
    0x214E2F7B, 0xACE0, 0x4563, {0x86, 0xDB, 0x44, 0x71, 0x22, 0x76, 0xF2, 0x26}};
// In seconds. A forward seek shorter than this is done by dropping decoded samples; from this
// length on, ffmpeg is started again at the new place.
constexpr double skipLimit = 20.0;

enum class openReason { decode, info, tags };

// The last probe of a web address that ffprobe read itself, kept for the
// open that follows it: a stream is added (its info read) and then opened
// for playback within moments, and each probe of a live stream waits for
// its first seconds of audio, which kept a station silent twice as long. The next open of the same address
// within recentProbeSeconds takes it, so a later open probes afresh.
class recentRemoteProbe {
public:
    static constexpr double recentProbeSeconds = 10.0;

    // Replaces whatever was kept, so there is one probe at most, that of the address probed last.
    void keep(const std::string& address, const probeResult& result) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_address = address;
        m_result = result;
        m_when = std::chrono::steady_clock::now();
    }
    // Hands the probe out at most once. Another address leaves the kept probe where it is; the
    // right address empties the store even when the probe is too old, and then returns false with
    // out untouched, so the caller has to probe.
    bool take(const std::string& address, probeResult& out) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_address.empty() || m_address != address) return false;
        // steady_clock does not jump when the system time is set, so the age cannot come out
        // negative or suddenly large.
        const bool recent =
            std::chrono::steady_clock::now() - m_when < std::chrono::duration<double>(recentProbeSeconds);
        m_address.clear();
        if (recent) out = std::move(m_result);
        m_result = probeResult();
        return recent;
    }

private:
    std::mutex m_lock; // the one probe kept, taken from any decoder's thread
    std::string m_address;
    probeResult m_result;
    std::chrono::steady_clock::time_point m_when;
};

// One store for the whole plug-in: the info read and the playback that follows it use different
// ffmpegInput objects, so a member could not carry the probe across.
recentRemoteProbe& recentProbe() {
    static recentRemoteProbe kept;
    return kept;
}

// Reads a number from the start of a field's text: "48000 Hz" gives 48000. A missing field, or
// text that does not begin with a number, gives fallback.
double infoNumber(const file_info& info, const char* name, double fallback) {
    const std::size_t index = info.find_info_field(name);
    if (index == field_not_found) return fallback;
    char* end = nullptr;
    const double value = std::strtod(info.info_value_at(index), &end);
    return end == info.info_value_at(index) ? fallback : value;
}

// Looks for the names anywhere in the text, so order and separators do not matter but case does:
// "ID3v2, APEv2" sets two bits. 0 means that the preset names none of the three, which callers
// take as not taggable, FLAC apart.
unsigned tagMask(const std::string& formats) {
    unsigned mask = 0;
    if (formats.find("ID3v1") != std::string::npos) mask |= tag_processor::tag_id3v1;
    if (formats.find("ID3v2") != std::string::npos) mask |= tag_processor::tag_id3v2;
    if (formats.find("APEv2") != std::string::npos) mask |= tag_processor::tag_apev2;
    return mask;
}

// The player's PCM input opened on ffmpeg's output.
service_ptr_t<input_decoder> openPcm(const file_ptr& stream, abort_callback& abort) {
    service_enum_t<input_entry> e;
    service_ptr_t<input_entry> entry;
    while (e.next(entry)) {
        service_ptr_t<input_entry_v2> v2;
        if (entry->service_query_t(v2) && v2->get_guid() == pcm_input_guid) {
            service_ptr_t<input_decoder> out;
            // The path is a made-up name that goes along with the stream; the audio is in the
            // stream.
            v2->open_for_decoding(out, stream, "pretend.wav", abort);
            return out;
        }
    }
    throw zcl::exception_bug_check("The PCM input is not registered");
}

// The preset of the extension that the reply's content type stands for.
// Ogg files whose first stream is Opus are told by extension here and by
// their header when read.
bool isOggOpusPath(const char* path) {
    const zcl::stringLite ext = zcl::file_path_ext(path);
    // True only makes the file a candidate, as "ogg" and "oga" hold other codecs too.
    // addHeaderGain() leaves the field out when reading the header fails.
    return strcasecmp(ext.c_str(), "opus") == 0 || strcasecmp(ext.c_str(), "ogg") == 0 ||
           strcasecmp(ext.c_str(), "oga") == 0;
}

// FLAC files take their tags in their own comment block, whatever the
// preset's tag formats say.
bool isFlacPath(const char* path) {
    return strcasecmp(zcl::file_path_ext(path).c_str(), "flac") == 0;
}

// Presets are looked up by path, so the extension is put behind a made-up name: a type that stands
// for "mp3" is looked up as "file.mp3". An unknown type gives an empty extension and no preset.
bool findByContentType(const char* type, decoderDesc_t& out) {
    const std::string extension = audio_extension_for_content_type(type);
    return !extension.empty() && findDecoderDesc(("file." + extension).c_str(), out);
}

bool findByContentType(const file_ptr& file, decoderDesc_t& out) {
    zcl::stringLite type;
    return file.is_valid() && file->get_content_type(type) && findByContentType(type.c_str(), out);
}

// The preset of where a redirected address's content really is.
bool findByFinalLocation(const file_ptr& file, decoderDesc_t& out, abort_callback& abort) {
    // Without a stream from the caller there is no redirect to follow.
    if (file.is_empty()) return false;
    const std::string url = tamberlyne_io::file::g_get_final_url(file.get_ptr(), abort);
    return !url.empty() && findDecoderDesc(url.c_str(), out);
}

// Uses the same made-up name as findByContentType(), with the extension taken from the leading
// bytes. size may be less than a full buffer, as with a short file.
bool findBySniffedExtension(const uint8_t* head, std::size_t size, decoderDesc_t& out) {
    const std::string extension = sniffedExtension(head, size);
    return !extension.empty() && findDecoderDesc(("file." + extension).c_str(), out);
}

// The preset of the format the file's first bytes show.
bool findByContent(const file_ptr& file, decoderDesc_t& out, abort_callback& abort) {
    if (file.is_empty()) return false;
    // Enough for every signature, and for two MPEG frames of the highest
    // bit rate.
    uint8_t head[4096];
    // The stream may have been read from already, and the signatures are looked for in its first
    // bytes.
    file->reopen(abort);
    std::size_t size = 0;
    while (size < sizeof head) {
        // One read may return less than asked for, above all from a network stream, so reading
        // goes on until the buffer is full or a read gives 0. A file of 300 bytes is judged by
        // those 300.
        const std::size_t got = file->read(head + size, sizeof head - size, abort);
        if (got == 0) break;
        size += got;
    }
    return findBySniffedExtension(head, size, out);
}

// One opened source: its preset, its probe, the running decoder and the position in it. Times
// inside are seconds of the whole file; callers of seek() count from the start of the subsong, and
// m_start is the difference.
class ffmpegInput {
public:
    void open(file_ptr hint, const char* path, openReason reason, abort_callback& abort) {
        // Goes from the cheapest test to the dearest and stops at the first match: the path needs
        // no stream, the content type and the final address ask an open one, and the last test
        // reads up to 4096 bytes. With an empty hint only the path can match.
        if (!findDecoderDesc(path, m_desc) && !findByContentType(hint, m_desc) &&
            !findByFinalLocation(hint, m_desc, abort) && !findByContent(hint, m_desc, abort))
            throw tamberlyne_io::exception_io_unsupported_format();
        // Ogg Opus files take no tags here, but their header gain is written
        // through the same writer.
        if (reason == openReason::tags && tagMask(m_desc.tagFormats) == 0 && !isOggOpusPath(path) &&
            !isFlacPath(path))
            throw exception_tagging_unsupported();
        m_file = hint;
        m_path = path;
        // Has to run before the next test, which asks copyPath() whether a local copy was made,
        // and before probe(), which reads the path that m_local gives.
        m_local.prepare(path, m_file, abort);
        // The programs read a web address through connections of their own;
        // the player's stream would stay open beside them (a station counts
        // a second listener) and only stall.
        if (m_local.copyPath().empty() && isRemote()) m_file.release();
        probe(abort);
    }

    // Chapters become subsongs 1, 2, 3 and so on, and 0 stands for the whole file. With three
    // chapters the count is 3 and subsong(0) is 1; without usable chapters the count is 1 and the
    // number is 0.
    uint32_t subsongCount() const {
        return hasChapterSubsongs() ? static_cast<uint32_t>(m_probe.chapters.size()) : 1;
    }
    uint32_t subsong(uint32_t index) const { return hasChapterSubsongs() ? index + 1 : 0; }

    // Starts from the file's info and lays the chapter's over it. A field the chapter has replaces
    // the file's field of that name with all its values; fields it lacks, such as an album given
    // for the file alone, stay.
    void getInfo(uint32_t s, file_info& info, abort_callback& abort) {
        // A tag write only sets the mark, so several writes in a row cost one new probe.
        if (m_stale) probe(abort);
        info.copy_from(m_working);
        if (const chapterRecord* chapter = chapterOf(s)) {
            for (std::size_t i = 0; i < chapter->info.count_meta_fields(); ++i) {
                const char* name = chapter->info.meta_field_name_at(i);
                const std::size_t existing = info.find_meta_field(name);
                // Removed first, because the values are appended one by one below and would
                // otherwise join the file's own.
                if (existing != field_not_found) info.remove_meta_fields(zcl::bit_array_one(existing));
                for (std::size_t v = 0; v < chapter->info.count_meta_values(i); ++v)
                    info.append_meta_field(name, chapter->info.meta_value_at(i, v));
            }
            info.set_duration(chapter->end - chapter->start);
        }
        if (m_probe.streams.size() >= 2)
            info.set_info_number("stream_count", int64_t(m_probe.streams.size()));
        if (isOggOpusPath(m_path.c_str())) addHeaderGain(info, abort);
    }

    // An address gets default stats, without asking a file system about it.
    t_filestats fileStats(abort_callback& abort) {
        if (isRemote()) return {};
        t_filestats stats;
        bool writable = false;
        tamberlyne_io::filesystem::g_get_stats(m_path.c_str(), stats, writable, abort);
        return stats;
    }

    // Sets the bounds of the subsong and brings the decoder to its start. m_inaccurate, m_flags,
    // m_start and m_end have to be set before seek(), which reads them. A bad subsong number
    // throws in chapterOf(), before any of them changes.
    void initialize(uint32_t s, uint32_t flags, abort_callback& abort) {
        const chapterRecord* chapter = chapterOf(s);
        const double begin = chapter ? chapter->start : 0;
        m_inaccurate = (flags & 16) != 0;
        m_flags = flags;
        m_start = begin;
        // A lone chapter from 0 belongs to subsong 0 and sets no end: the file plays on to its
        // real end even if the chapter's end time comes sooner.
        m_end = s != 0 && chapter ? chapter->end : -1.0;
        m_skip = 0;
        if (wholeFile()) {
            // A decoder that is already open is used again, as the PCM input can move about in the
            // full output.
            if (m_inner.is_empty()) startDecoding(0, abort);
            m_inner->initialize(0, flags, abort);
            if (begin > 0) m_inner->seek(begin, abort);
            m_position = begin;
        } else {
            // A restart puts the tracker at the start; a pending skip counts
            // the dropped samples from where the running decoder is.
            seek(0, abort);
        }
    }

    // Returns the next chunk that has samples to play, or false at the end of the subsong or the
    // stream. Returns false too when no decoder is open, as after a tag write. At the stream's end
    // endOfStream() throws instead if ffmpeg left an error text.
    bool run(audio_chunk& chunk, abort_callback& abort) {
        if (m_inner.is_empty()) return false;
        while (true) {
            if (!m_inner->run(chunk, abort)) {
                endOfStream();
                return false;
            }
            const double rate = chunk.get_sample_rate();
            const double before = m_position;
            // Advances by the full chunk before anything is cut, since those samples have left the
            // decoder. seek() measures from here, so counting only the samples returned would make
            // a later skip land in the wrong place.
            m_position += chunk.get_sample_count() / rate;
            if (m_end >= 0) {
                const double left = m_end - before;
                if (left <= 0) return false;
                // Samples left before the subsong's end. With an end at 10 s, a chunk from 9.98 s
                // and 44100 Hz, 882 samples remain and the rest is cut. Under half a sample rounds
                // to 0 and ends the subsong.
                const long long n = std::llround(rate * left);
                if (n == 0) return false;
                if (chunk.get_sample_count() > std::size_t(n)) chunk.set_sample_count(std::size_t(n));
            }
            if (m_skip > 0) {
                // Drops the front of the output after a short forward seek. At 44100 Hz a skip of
                // 0.05 s is 2205 samples: two chunks of 1024 go whole, then 157 of the third,
                // which keeps 867. The end was cut above, while the chunk's first sample still
                // stood at the old position.
                const long long c = std::llround(rate * m_skip);
                const std::size_t count = chunk.get_sample_count();
                if (c == 0) {
                    m_skip = 0;
                } else if (std::size_t(c) >= count) {
                    // An exact fit sets 0 outright rather than subtracting, which could leave a
                    // tiny rest from rounding.
                    m_skip = std::size_t(c) == count ? 0 : m_skip - count / rate;
                    continue;
                } else {
                    const std::size_t channels = chunk.get_channels();
                    audio_sample* data = chunk.get_data();
                    // Samples are interleaved, so offsets count frames times channels. The two
                    // ranges may overlap, which memmove allows and memcpy does not.
                    std::memmove(data, data + std::size_t(c) * channels,
                                 (count - std::size_t(c)) * channels * sizeof *data);
                    chunk.set_sample_count(count - std::size_t(c));
                    m_skip = 0;
                }
            }
            return true;
        }
    }

    // Moves to t seconds after the subsong's start in one of three ways: the PCM input seeks in
    // the full output, samples are dropped, or ffmpeg starts again at the place. In the first case
    // initialize() must have opened the decoder.
    void seek(double t, abort_callback& abort) {
        double d = t + m_start;
        // A target past the subsong's end becomes the end itself, where run() finds nothing left
        // and returns false.
        if (m_end >= 0 && m_end < d) d = m_end;
        const double rate = infoNumber(m_working, "samplerate", 0);
        // Rounds to a whole sample, so that the position kept is one the audio has: 1.00001 s at
        // 44100 Hz is sample 44100.441 and becomes 1.0 s. With an unknown rate the time stays as
        // it is.
        if (rate > 0) d = std::round(d * rate) / rate;
        if (wholeFile()) {
            m_inner->seek(d, abort);
        } else {
            const double ahead = d - m_position;
            // From 100 s, a seek to 112 s drops 12 s of sound; one to 120 s or back to 95 s
            // restarts ffmpeg, since its output only runs forward. m_inaccurate turns dropping
            // off.
            if (!m_inaccurate && m_inner.is_valid() && ahead >= 0 && ahead < skipLimit) {
                // m_position stays, because the decoder has not moved yet; run() advances it as it
                // drops. A second seek before that overwrites the skip and is measured from the
                // same true position.
                m_skip = ahead;
                return;
            }
            startDecoding(d, abort);
            // The new PCM input sees a stream that begins at d, so it is initialized for its own
            // start and not sought.
            m_inner->initialize(0, m_flags, abort);
            m_skip = 0;
        }
        m_position = d;
    }

    // A source without a known duration, such as a live stream, cannot be sought unless its preset
    // decodes the whole file.
    bool canSeek() const { return wholeFile() || m_working.get_duration() > 0; }

    bool dynamicInfo(file_info& info, double& offset) {
        return m_inner.is_valid() && m_inner->get_dynamic_info(info, offset);
    }
    bool dynamicInfoTrack(file_info& info, double& offset) {
        // New Ogg comments come first. If both have news, the stream title is left untouched and
        // is reported by the next call.
        if (oggLinkComments(info) || streamTitle(info)) {
            offset = 0;
            return true;
        }
        return m_inner.is_valid() && m_inner->get_dynamic_info_track(info, offset);
    }

    // Writes the Opus header gain, the tags, or both. With a gain and a preset without tag formats
    // it stops after the gain; otherwise the tags follow. Chapters cannot be tagged, so any
    // subsong but 0 throws.
    void setInfo(uint32_t s, const file_info& info, abort_callback& abort) {
        const unsigned mask = tagMask(m_desc.tagFormats);
        const std::size_t headerGainField = info.find_info_field("opus_set_header_gain");
        const char* headerGain = headerGainField == field_not_found ? nullptr : info.info_value_at(headerGainField);
        if (s == 0 && headerGain != nullptr && isOggOpusPath(m_path.c_str())) {
            setHeaderGain(headerGain, abort);
            if (mask == 0) return;
        }
        const bool flac = isFlacPath(m_path.c_str());
        if (s != 0 || (mask == 0 && !flac)) throw exception_tagging_unsupported();
        // Stops reading before the file is rewritten. After this run() returns false until the
        // decoder is started again.
        m_inner.release();
        file_ptr target = writable(abort);
        if (flac) {
            tag_processor::write_flac(target, info, abort);
        } else {
            tag_write_callback_dummy callback;
            tag_processor::write_multi(callback, mask, target, info, abort);
        }
        afterTagChange(abort);
    }

    void removeTags(abort_callback& abort) {
        const unsigned mask = tagMask(m_desc.tagFormats);
        // Tested before the mask, as in setInfo(), since a FLAC file's preset may name no tag
        // format. Writing an empty info takes the place of a separate removal.
        if (isFlacPath(m_path.c_str())) {
            m_inner.release();
            file_ptr target = writable(abort);
            tag_processor::write_flac(target, file_info_impl(), abort);
            afterTagChange(abort);
            return;
        }
        if (mask == 0) throw exception_tagging_unsupported();
        m_inner.release();
        file_ptr target = writable(abort);
        tag_write_callback_dummy callback;
        if (mask & tag_processor::tag_id3v2) tag_processor::remove_id3v2(callback, target, abort);
        // ID3v1 and APEv2 are removed by one call, so naming either in the preset asks for it.
        if (mask & (tag_processor::tag_id3v1 | tag_processor::tag_apev2))
            tag_processor::remove_trailing(target, abort);
        afterTagChange(abort);
    }

    // At least 1: when the probe lists no streams, the file itself counts as stream 0 and
    // streamInfo() gives its general info.
    uint32_t streamCount() const {
        return m_probe.streams.empty() ? 1 : static_cast<uint32_t>(m_probe.streams.size());
    }
    void streamInfo(uint32_t i, file_info& info) {
        if (i >= streamCount()) throw exception_io_data("No such stream");
        info.copy_from(m_working);
        if (!m_probe.streams.empty()) copyTechnical(m_probe.streams[i].info, info);
    }
    // The first stream marked as default, else the one with the most channels. Channel counts 2,
    // 6, 6 give stream 1, since a tie keeps the earlier. If no count is known each reads as -1,
    // none is greater than the start value, and stream 0 is the answer.
    uint32_t defaultStream() const {
        for (std::size_t i = 0; i < m_probe.streams.size(); ++i)
            if (m_probe.streams[i].isDefault) return static_cast<uint32_t>(i);
        uint32_t best = 0;
        int64_t most = -1;
        for (std::size_t i = 0; i < m_probe.streams.size(); ++i) {
            const int64_t channels =
                static_cast<int64_t>(infoNumber(m_probe.streams[i].info, "channels", -1));
            if (channels > most) {
                most = channels;
                best = static_cast<uint32_t>(i);
            }
        }
        return best;
    }

private:
    // With this flag seeking is left to the PCM input; without it ffmpeg is started again at the
    // target or samples are dropped.
    bool wholeFile() const { return (m_desc.flags & decoderDesc_t::ffmpegWholeFileDecode) != 0; }
    // One chapter that starts at 0 only describes the file and makes no subsong. A single chapter
    // that starts later does, as it leaves out the beginning.
    bool hasChapterSubsongs() const {
        const auto& c = m_probe.chapters;
        return !(c.empty() || (c.size() == 1 && c[0].start <= 0));
    }
    // Null means that the whole file is meant and has no chapter info of its own. Numbers start at
    // 1, hence s - 1; a number beyond the chapters throws.
    const chapterRecord* chapterOf(uint32_t s) const {
        const auto& c = m_probe.chapters;
        if (s == 0) return c.size() == 1 && c[0].start <= 0 ? &c[0] : nullptr;
        if (!hasChapterSubsongs() || s > c.size()) throw tamberlyne_io::exception_io_bad_subsong_index();
        return &c[s - 1];
    }
    // A path that no file system of the player takes counts as remote as well and is left to the
    // programs to open.
    bool isRemote() const {
        auto fs = tamberlyne_io::filesystem::g_get_interface(m_path.c_str());
        return fs.is_empty() || tamberlyne_io::filesystem::g_is_remote(m_path.c_str());
    }

    // Overwrites fields of the same name and leaves other fields and the tags alone.
    static void copyTechnical(const file_info& from, file_info& to) {
        for (std::size_t i = 0; i < from.count_info_fields(); ++i)
            to.replace_info_field(from.info_field_name_at(i), from.info_value_at(i));
    }

    // An address ffprobe and ffmpeg read over the network themselves.
    bool readByAddress() const { return m_local.copyPath().empty() && isRemote(); }

    // Builds m_working in layers, where later ones win: the probe's general info, the chosen
    // stream's technical fields, the file's own tags, and last the codec's name.
    void probe(abort_callback& abort) {
        // Only an address is probed once for several opens: a file can
        // change between two opens, and its probe is quick.
        const bool byAddress = readByAddress();
        // take() empties the store, so the probe used here is not used again. A fresh probe is
        // kept before the chapters are dropped below: the kept copy stays as ffprobe gave it, and
        // each open applies its own preset's flags.
        if (!byAddress || !recentProbe().take(m_local.path(), m_probe)) {
            runProbe(m_local.path(), m_probe, abort);
            if (byAddress) recentProbe().keep(m_local.path(), m_probe);
        }
        if (m_desc.flags & decoderDesc_t::ffmpegNoChapters) m_probe.chapters.clear();
        m_working.copy_from(m_probe.info);
        m_stream = noStream;
        if (!m_probe.streams.empty()) {
            // The user's choice for this file, when one is stored and still
            // names a stream of it.
            m_stream = stream_choice_pick(ffmpeg_input_entry::guid, m_path.c_str(), streamCount(),
                                          defaultStream());
            copyTechnical(m_probe.streams[m_stream].info, m_working);
        }
        if (!isRemote()) readFileTags(abort);
        const std::size_t codec = m_working.find_info_field("codec");
        if (codec != field_not_found) {
            // Upper case is for display, so "flac" becomes "FLAC". The preset's format name is put
            // in afterwards and keeps its own spelling.
            const std::string upper = uStringUpper(m_working.info_value_at(codec));
            m_working.replace_info_field("codec", upper.c_str());
        }
        if (!(m_desc.flags & decoderDesc_t::ffmpegCodecNames) && !m_desc.formatName.empty())
            m_working.replace_info_field("codec", m_desc.formatName.c_str());
        m_stale = false;
    }

    // A web source's new stream title, as the track's artist and title.
    bool streamTitle(file_info& info) {
        if (!m_error) return false;
        std::string title;
        {
            std::lock_guard<std::mutex> hold(m_error->lock);
            // Nothing to tell before the first title, or when the title is the one reported last.
            if (m_error->streamTitles == 0 || m_error->streamTitle == m_lastTitle) return false;
            title = m_error->streamTitle;
        }
        // A decoder started again for a seek announces the same title again.
        m_lastTitle = title;
        // Both go first, so that a new title without an artist does not keep the last song's
        // artist.
        for (const char* name : {"ARTIST", "TITLE"}) {
            const std::size_t index = info.find_meta_field(name);
            if (index != field_not_found) info.remove_meta_fields(zcl::bit_array_one(index));
        }
        KV::infoMap fields;
        KV::splitStreamTitle(title, fields);
        for (const auto& [name, value] : fields)
            info.replace_meta_field(name.c_str(), value.c_str());
        info.replace_info_field("livetagtype", "icy");
        return true;
    }

    // A live Ogg stream's new link: its comments become the track's fields,
    // and fields the last link had and this one lacks go.
    bool oggLinkComments(file_info& info) {
        if (!m_error) return false;
        ffmpeg_decoder::streamComments fields;
        {
            // The comments are copied under the lock and used after it, which keeps the lock
            // short.
            std::lock_guard<std::mutex> hold(m_error->lock);
            if (m_error->commentHeaders == 0 || m_error->comments == m_lastComments) return false;
            fields = m_error->comments;
        }
        for (const auto& [name, values] : m_lastComments) {
            const std::size_t index = info.find_meta_field(name.c_str());
            if (index != field_not_found) info.remove_meta_fields(zcl::bit_array_one(index));
        }
        // Old values are removed before the new ones are appended, since a name may carry several
        // values, such as two artists, and all of them belong to this link.
        for (const auto& [name, values] : fields) {
            const std::size_t index = info.find_meta_field(name.c_str());
            if (index != field_not_found) info.remove_meta_fields(zcl::bit_array_one(index));
            for (const std::string& value : values)
                info.append_meta_field(name.c_str(), value.c_str());
        }
        // A decoder started again for a seek tells the same link again.
        m_lastComments = std::move(fields);
        return true;
    }

    // Only a live Ogg stream that ffmpeg reads itself names its songs in
    // the comments of new links.
    bool wantsStreamComments() const {
        if (wholeFile() || !m_local.copyPath().empty() || !isRemote()) return false;
        // Read from m_probe.info, because probe() may have put the preset's format name into the
        // codec field of m_working.
        const std::size_t codec = m_probe.info.find_info_field("codec");
        return codec != field_not_found && strcasecmp(m_probe.info.info_value_at(codec), "ogg") == 0;
    }

    // Lets tags read straight from the file take the place of those ffprobe found. When no tags
    // are read, the probe's stay.
    void readFileTags(abort_callback& abort) {
        try {
            file_ptr f = m_file;
            if (f.is_valid())
                f->reopen(abort);
            else
                f = tamberlyne_io::filesystem::g_open_read(m_path.c_str(), abort);
            file_info_impl tags;
            if (tag_processor::read_id3v2_trailing(f, tags, abort)) {
                m_working.copy_meta_fields_from(tags);
                m_working.store_replaygain(tags.load_replaygain());
                for (std::size_t i = 0; i < tags.count_info_fields(); ++i)
                    m_working.replace_info_field(tags.info_field_name_at(i), tags.info_value_at(i));
            }
        } catch (const tamberlyne_io::exception_aborted&) {
            throw;
        } catch (const std::exception&) {
            // The programs read the tags they know; a file's own tags are a bonus.
        }
    }

    // Starts ffmpeg at t, in seconds of the file, and opens the PCM input on its output. The
    // caller still has to initialize that input and set m_position.
    void startDecoding(double t, abort_callback& abort) {
        m_inner.release();
        // A new block for each run, so that an error text or a title from the run before is not
        // taken for this one's.
        m_error = std::make_shared<errorRef_t>();
        // m_stream is a place in the probe's list, while ffmpeg wants the number ffprobe gave the
        // stream: if the list's entry 0 has index 1, then 1 is passed.
        const uint32_t index = m_stream == noStream ? noStream : m_probe.streams[m_stream].index;
        // A live stream's format is probed by reading seconds of it: the
        // decoder is told what ffprobe found instead of probing it again.
        const std::string format = readByAddress() ? m_probe.format : std::string();
        file_ptr stream = decodeFile(m_local.path(), m_desc, index, t, m_inaccurate, m_error, abort,
                                     wantsStreamComments(), format);
        try {
            m_inner = openPcm(stream, abort);
        } catch (const tamberlyne_io::exception_aborted&) {
            throw;
        } catch (const exception_io_data&) {
            // ffmpeg may have ended before writing anything: its own
            // complaint is the better one.
            endOfStream();
            throw;
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("Could not process decoded file: ") + e.what());
        }
    }

    // Turns the text ffmpeg left into an exception and does nothing when there is none.
    // startDecoding() relies on that: with no text it rethrows the PCM input's own error.
    void endOfStream() {
        if (!m_error) return;
        std::string text;
        {
            std::lock_guard<std::mutex> hold(m_error->lock);
            text = m_error->text;
        }
        if (text.empty()) return;
        // This one message becomes the player's own type for bad data; other texts are passed on
        // word for word.
        if (text == "Invalid data found when processing input") throw exception_io_data();
        throw std::runtime_error(text);
    }

    // "opus_header_gain": the identification header's output gain in dB, for
    // files of one Opus stream. Files that are no such file get no field.
    void addHeaderGain(file_info& info, abort_callback& abort) {
        try {
            file_ptr f = m_file;
            if (f.is_empty()) f = tamberlyne_io::filesystem::g_open_read(m_path.c_str(), abort);
            const double gain = opus_header_gain_read(*f, abort);
            char text[32];
            // Eight significant digits without trailing zeros, so -3.5 is written as "-3.5".
            std::snprintf(text, sizeof text, "%.8g", gain);
            info.replace_info_field("opus_header_gain", text);
        } catch (const tamberlyne_io::exception_aborted&) {
            throw;
        } catch (const std::exception&) {
            // Not an Opus stream, or several streams: nothing to report.
        }
    }

    // The header is rewritten in place under the lock manager's write lock,
    // so that no reader of the program sees a half-written page.
    void setHeaderGain(const char* text, abort_callback& abort) {
        const float gain = replaygain_parse_gain(text);
        // Checked before the decoder is released, so bad text changes neither the playback nor the
        // file.
        if (!replaygain_record::is_gain_set(gain)) throw exception_io_data("Invalid header gain");
        m_inner.release();
        tamberlyne_io::file_lock_manager::ptr locks;
        tamberlyne_io::file_lock::ptr lock;
        // Taken before the file is opened and held until this function returns. Without a lock
        // manager the write goes ahead unlocked.
        if (std_api_try_get(locks))
            lock = locks->acquire(m_path.c_str(), tamberlyne_io::file_lock_manager::lock_write, abort);
        file_ptr target = writable(abort);
        opus_header_gain_write(*target, gain, abort);
        afterTagChange(abort);
    }

    // The caller's stream is used when there is one; otherwise the file at m_path is opened, and
    // it has to exist. Each caller releases m_inner first.
    file_ptr writable(abort_callback& abort) {
        if (m_file.is_valid()) return m_file;
        file_ptr out;
        tamberlyne_io::filesystem::g_open_timed(out, m_path.c_str(), tamberlyne_io::open_mode_write_existing,
                                                0.5, abort);
        return out;
    }

    // Has to follow each write: the local copy is prepared again from the changed file, and the
    // mark makes the next getInfo() probe it.
    void afterTagChange(abort_callback& abort) {
        m_local.release();
        m_local.prepare(m_path.c_str(), m_file, abort);
        m_stale = true;
    }

    // The place of the chosen stream in m_probe.streams, or noStream when the probe lists none.
    uint32_t m_stream = noStream;
    file_ptr m_file;
    decoderDesc_t m_desc;
    std::string m_path;
    service_ptr_t<input_decoder> m_inner;
    // What ffprobe found, with the chapters removed if the preset asks for that; m_working is the
    // info made from it.
    probeResult m_probe;
    file_info_impl m_working;
    uint32_t m_flags = 0;
    // Shared with the running decoder, which reports errors, titles and comments through it; read
    // under its lock. Null until the first start.
    errorRef m_error;
    std::string m_lastTitle; // the stream title reported last
    ffmpeg_decoder::streamComments m_lastComments; // the comment header reported last
    // Seconds in the whole file at which the decoder's next chunk begins, not counting a pending
    // skip.
    double m_position = 0;
    // The subsong's bounds in seconds of the whole file; a negative end means none.
    double m_end = -1.0, m_start = 0;
    // Seconds of output that run() still has to drop.
    double m_skip = 0;
    bool m_inaccurate = false;
    bool m_stale = false;
    localCopy m_local;
};

using inputPtr = std::shared_ptr<ffmpegInput>;

// The info-reader operations shared by the decoder and the info objects.
template <typename Base> class ffmpegReader : public Base {
public:
    explicit ffmpegReader(inputPtr in) : m(std::move(in)) {}
    uint32_t get_subsong_count() override { return m->subsongCount(); }
    uint32_t get_subsong(uint32_t index) override { return m->subsong(index); }
    void get_info(uint32_t s, file_info& info, abort_callback& abort) override { m->getInfo(s, info, abort); }
    t_filestats get_file_stats(abort_callback& abort) override { return m->fileStats(abort); }

protected:
    // Shared, so the source lives as long as the last object made for it.
    inputPtr m;
};

class ffmpegDecoder : public ffmpegReader<input_decoder_v4> {
public:
    using ffmpegReader::ffmpegReader;
    void initialize(uint32_t s, uint32_t flags, abort_callback& abort) override {
        m->initialize(s, flags, abort);
    }
    bool run(audio_chunk& chunk, abort_callback& abort) override { return m->run(chunk, abort); }
    void seek(double seconds, abort_callback& abort) override { m->seek(seconds, abort); }
    bool can_seek() override { return m->canSeek(); }
    bool get_dynamic_info(file_info& info, double& offset) override { return m->dynamicInfo(info, offset); }
    bool get_dynamic_info_track(file_info& info, double& offset) override {
        return m->dynamicInfoTrack(info, offset);
    }
    void on_idle(abort_callback&) override {}
    bool run_raw(audio_chunk&, tamberlyne_io::mem_block_container&, abort_callback&) override {
        throw zcl::exception_not_implemented();
    }
    void set_logger(const service_ptr_t<event_logger>&) override {}
    void set_pause(bool) override {}
    bool flush_on_pause() override { return false; }
    std::size_t extended_param(const GUID&, std::size_t, void*, std::size_t) override { return 0; }
};

class ffmpegInfo : public ffmpegReader<input_info_writer_v2> {
public:
    using ffmpegReader::ffmpegReader;
    void update_info(uint32_t s, const file_info& info, abort_callback& abort) override {
        m->setInfo(s, info, abort);
    }
    // Nothing is left to do here, since update_info() writes to the file at once.
    void commit(abort_callback&) override {}
    void strip_tags(abort_callback& abort) override { m->removeTags(abort); }
};

class ffmpegStreams : public input_stream_info_reader {
public:
    explicit ffmpegStreams(inputPtr in) : m(std::move(in)) {}
    uint32_t stream_count() override { return m->streamCount(); }
    void get_stream_info(uint32_t i, file_info& info, abort_callback& abort) override {
        // streamInfo() takes no abort callback, so a cancel is noticed here.
        throw_exception_aborted(abort);
        m->streamInfo(i, info);
    }
    uint32_t default_stream() override { return m->defaultStream(); }

private:
    inputPtr m;
};

} // namespace

bool ffmpeg_input_entry::is_our_content_type(const char* type) {
    decoderDesc_t ignored;
    return findByContentType(type, ignored);
}

// Judges by the bytes given and by the presets: a known signature still gives false when no preset
// takes its extension.
bool ffmpeg_input_entry::claims_content(const void* head, std::size_t head_size, uint64_t) {
    decoderDesc_t ignored;
    return findBySniffedExtension(static_cast<const uint8_t*>(head), head_size, ignored);
}

bool ffmpeg_input_entry::is_our_path(const char* path, const char*) {
    decoderDesc_t ignored;
    return findDecoderDesc(path, ignored);
}

// Decoder classes of each version share one object type, and so do the info reader and writer
// classes. An unknown class throws before anything is opened.
void ffmpeg_input_entry::open_v3(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                                 const service_ptr_t<event_logger>&, abort_callback& abort) {
    openReason reason;
    if (cls == input_decoder::class_guid || cls == input_decoder_v2::class_guid ||
        cls == input_decoder_v3::class_guid || cls == input_decoder_v4::class_guid)
        reason = openReason::decode;
    else if (cls == input_info_reader::class_guid || cls == input_stream_info_reader::class_guid)
        reason = openReason::info;
    else if (cls == input_info_writer::class_guid || cls == input_info_writer_v2::class_guid)
        reason = openReason::tags;
    else
        throw zcl::exception_not_implemented();
    auto in = std::make_shared<ffmpegInput>();
    // Done before out is assigned, so a failed open leaves out as it was.
    in->open(hint, path, reason, abort);
    if (reason == openReason::decode)
        out = static_cast<input_decoder*>(new service_impl_t<ffmpegDecoder>(in));
    else if (cls == input_stream_info_reader::class_guid)
        out = new service_impl_t<ffmpegStreams>(in);
    else
        out = static_cast<input_info_reader*>(new service_impl_t<ffmpegInfo>(in));
}

service_ptr_t<input_stream_info_reader> ffmpeg_stream_list::open(file_ptr hint, const char* path,
                                                                  abort_callback& abort) {
    service_ptr made;
    service_ptr_t<input_entry_v4> entry = new service_impl_t<ffmpeg_input_entry>();
    // Goes through the normal open, so the list comes from the same preset search and probe as
    // playback, and throws what they throw.
    entry->open_v3(made, input_stream_info_reader::class_guid, hint, path, nullptr, abort);
    service_ptr_t<input_stream_info_reader> out;
    service_query_forced(out, made);
    return out;
}

} // namespace ffmpeg_decoder
