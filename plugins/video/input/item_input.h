// The item input: what the player opens to play, scan or tag one of the
// plug-in's single items, a ".tam_deridod" file or a "zu+https" URL. One
// object serves one role (decoder, info reader or info writer) of one open.
// The open reads the item file or its meta cache files, moves old track
// database fields in, and asks the analysis cache for the item; the track
// info comes from the item file, the decoder's info and the per-item
// property storage; chapters of an embedded cue sheet are subsongs.
//
// The audio of an item: the stream the "Audio Quality" criteria put first,
// decoded by the first decoder kind of the "Audio Decoder" criteria that
// opens (0: the media decoding library over the data providers, 1: the
// player's own decoders, 2: the media decoding library on its own). A
// playback decoder is kept by DecoderCache after its input closes, so the
// same item started again reuses it.
//
// Threads: an object is used by one thread at a time; any number of objects
// exist at once. DecoderCache's store and wipe take its mutex; its play
// callbacks run on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "plugins/video/tasks/item_info.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/sdk/cue/cue_embedded.h"
#include "plugins/video/sdk/input/input_impl.h"
#include "plugins/video/tasks/history.h"
#include "sdk/input/input.h"
#include "sdk/playback/play_callback.h"

namespace zu::input {

// What the input uses of its surroundings; tests give their own.
struct Environment {
    // The analysis cache; the registered one when it gives null.
    std::function<history::History*()> history;
    // A new decoder of kind 0 or 2 for the media, given the activity kind;
    // zu::FfmpegDecoderDp and zu::FfmpegDecoderFf when empty.
    std::function<service_ptr_t<input_decoder>(int kind, const sa::Media& media, int32_t activity)> makeDecoder;
    // The player's decoders of kind 1 for a media URL; the input manager's
    // search when empty.
    std::function<service_ptr_t<input_decoder>(const sa::Media& media, abort_callback& abort)> openPlayerDecoder;
};
void SetEnvironment(Environment environment);
Environment& TheEnvironment();
// The environment's analysis cache, else the registered one (kept in holder).
history::History& TheAnalysisCache(service_ptr_t<history::History>& holder);

// Title and artist from the analysis properties, by the "meta.way" setting.
void FillTitleArtist(const zu::fs::File::Tech& tech, file_info& info);
// Matches the whole title against pattern (free-spacing, case-insensitive);
// every named group that matched a non-empty text sets the field of its
// name. A bad pattern is logged and leaves info unchanged.
void ParseVideoTitle(const std::string& title, const std::string& pattern, file_info& info);

// The fields older versions stored in the track database ("wexozu " + a
// metadata name, "wexozu_" + a property) moved into the item file; the
// stored ReplayGain when the file has none. Nothing is saved.
void MoveDeprecatedFields(const file_info& stored, zu::fs::File& file);

class input_wrapper_my {
public:
    input_wrapper_my();
    ~input_wrapper_my();
    input_wrapper_my(const input_wrapper_my&) = delete;
    input_wrapper_my& operator=(const input_wrapper_my&) = delete;

    static bool g_is_our_content_type(const char* type);
    static bool g_is_our_path(const char* path, const char* extension);
    static GUID g_get_guid();
    static const char* g_get_name();
    static GUID g_get_preferences_guid();
    static bool g_is_low_merit() { return false; }

    void set_logger(const service_ptr_t<event_logger>&) {}
    void open(file_ptr hint, const char* path, deridod_sdk::input_open_reason reason, abort_callback& abort);

    uint32_t get_subsong_count();
    uint32_t get_subsong(uint32_t index);
    void get_info(uint32_t subsong, file_info& info, abort_callback& abort);
    t_filestats get_file_stats(abort_callback& abort);

    void decode_initialize_subsong(uint32_t subsong, uint32_t flags, abort_callback& abort);
    bool decode_run(audio_chunk& chunk, abort_callback& abort);
    bool decode_run_raw(audio_chunk& chunk, tamberlyne_io::mem_block_container& raw, abort_callback& abort);
    void decode_seek(double seconds, abort_callback& abort);
    bool decode_can_seek();
    bool decode_get_dynamic_info(file_info& info, double& offset);
    bool decode_get_dynamic_info_track(file_info& info, double& offset);
    void decode_on_idle(abort_callback& abort);

    void retag_set_info(uint32_t subsong, const file_info& info, abort_callback& abort);
    void retag_commit(abort_callback& abort);
    void remove_tags(abort_callback& abort);

    // Leaves the decoder set or throws.
    void decode_initialize(uint32_t flags, abort_callback& abort);

    const zu::fs::File& file() const { return m_file; }
    const service_ptr_t<input_decoder>& decoder() const { return m_decoder; }

private:
    void OpenItem(const std::string& path, file_ptr hint, deridod_sdk::input_open_reason reason,
                  abort_callback& abort);
    void CheckDeprecatedFields(const std::string& location, abort_callback& abort);
    void Analyse(bool force, abort_callback& abort);
    void ReadBasicInfo(file_info& info, abort_callback& abort);
    void RebuildChapters(abort_callback& abort);
    void Retag(const file_info& info, abort_callback& abort);
    void OpenAudio(abort_callback& abort);
    sa::MediaPtr ChooseMedia();
    service_ptr_t<input_decoder> OpenPlayerDecoder(const sa::Media& media, abort_callback& abort);

    zu::fs::File m_file;
    service_ptr_t<input_decoder> m_decoder;
    uint32_t m_flags = 0;
    bool m_fromRedirect = false;
    bool m_remote = false;
    double m_chapterStart = 0, m_chapterLength = -1, m_position = 0;
    cue_embedded_tracks m_chapters;
    file_info_impl m_pending;
    bool m_pendingSet = false, m_dirty = false;
};

class DecoderCache : public play_callback_events_ignored<play_callback_static> {
public:
    uint32_t get_flags() override { return play_callback_flag_new_track | play_callback_flag_stop; }
    void on_playback_new_track(const metadb_handle_ptr& track) override;
    void on_playback_stop(int reason) override;

    // Empties the cache when no key is given or the cached item is another.
    // Without a key it also forgets what the play callbacks told, so that
    // the next playback close is kept as one before any playback is.
    void Wipe(const std::optional<ItemInfo>& key = std::nullopt);
    // Keeps the decoder of a playback close for the item's next open. A
    // close that comes once playback has stopped or moved on to another
    // track keeps nothing: the player may let go of a track's decoder after
    // it told of the stop or of the next track, and a decoder kept then
    // would hold the item's download until the next track or the exit. Any
    // thread.
    void Store(const ItemInfo& item, const service_ptr_t<input_decoder>& decoder);
    // The cached decoder (with a reference) and its key.
    std::pair<service_ptr_t<input_decoder>, ItemInfo> Peek();

private:
    // What the player plays, as the play callbacks told.
    enum class Playing { nothing_yet, item, other };
    // Sets what plays and empties the cache unless it holds keep, at once:
    // a close between the two would be kept against what plays.
    void Follow(Playing playing, const ItemInfo& current, const std::optional<ItemInfo>& keep);

    std::mutex m_lock;
    ItemInfo m_key;                            // under m_lock
    service_ptr_t<input_decoder> m_decoder;    // under m_lock
    Playing m_playing = Playing::nothing_yet;  // under m_lock
    ItemInfo m_current;                        // under m_lock: the playing item, with Playing::item
};

DecoderCache& TheDecoderCache();

} // namespace zu::input
