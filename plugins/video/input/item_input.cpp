/*
 * Serves one media item to the player as an input: opens it, reports its tags and subsongs,
 * decodes it whole or cut to a chapter, and writes tags back. open takes control parameters off
 * the path, loads the item into m_file, may have it analysed, and for a local path builds
 * m_chapters from the item's info. The subsong calls read m_chapters, so the code that commits or
 * removes tags rebuilds it afterwards. decode_initialize_subsong sets the window and position that
 * decode_run and decode_seek work in. Tag edits gather in m_pending or m_chapters until
 * retag_commit saves them.
 */
#include "plugins/video/input/item_input.h"

#include <boost/regex.hpp>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "foundation/zcl/utf8.h"
#include "plugins/video/input/item_storage.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/site_constants.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/metadb/metadb.h"

namespace zu::input {

using deridod_sdk::input_open_reason;
using tamberlyne_io::filesystem;
using util::log::Logger;
using util::log::Severity;

namespace {

// The object is built on the first call, so other static initialisers can use it whatever order
// they run in.
Environment& EnvironmentSlot() {
    static Environment environment;
    return environment;
}

// Folds ASCII letters only, so the result does not depend on the locale; other bytes must match
// exactly.
bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    }
    // The loop stops at the shorter string's end, so equality needs both to end here: "abc"
    // against "abcd" compares 0 with 'd' and fails.
    return *a == *b;
}

// UTF-8 to code points and back, for the expression library's wide form.
std::wstring WideOf(const std::string& text) {
    const std::u16string units = zcl::wstring_from_utf8(text.data(), text.size());
    std::wstring out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        // Joins a surrogate pair into one wide character, so that one "." in a pattern matches one
        // code point. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired
        // surrogate is passed through as it is.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            out.push_back(wchar_t(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else {
            out.push_back(wchar_t(u));
        }
    }
    return out;
}

std::string Utf8Of(const std::wstring& text) {
    std::u16string units;
    for (const wchar_t c : text) {
        const auto cp = static_cast<uint32_t>(c);
        if (cp >= 0x10000) {
            units.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(cp));
        }
    }
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units, so this size always suffices; the resize then cuts it to the length written.
    std::string out(units.size() * 3 + 1, '\0');
    out.resize(zcl::utf8_from_utf16(out.data(), out.size(), units.data(), units.size()));
    return out;
}

constexpr uint32_t kNoSeeking = 1u << 0, kAllowInaccurateSeeking = 1u << 4;

void SetMeta(file_info& info, const std::string& name, const std::string& value) {
    info.replace_meta_field(name.c_str(), value.c_str());
}

} // namespace

void SetEnvironment(Environment environment) { EnvironmentSlot() = std::move(environment); }
Environment& TheEnvironment() { return EnvironmentSlot(); }

// ---- titles ----

void ParseVideoTitle(const std::string& title, const std::string& pattern, file_info& info) {
    try {
        // Finds the names of the groups in the pattern, since a match can be asked for a name but
        // does not list them. The (?| form gives both spellings, angle brackets and quotes, the
        // same group number 1. A parenthesis after a backslash is a literal one and is passed
        // over.
        static const boost::regex names(R"((?<!\\)\(\?(?|<([^>]+)>|'([^']+)'))");
        std::vector<std::string> groups;
        for (boost::sregex_iterator it(pattern.begin(), pattern.end(), names), end; it != end; ++it)
            groups.push_back((*it)[1].str());
        // Built on each call because the pattern is a parameter. A malformed one throws here and
        // ends in the log, with info untouched.
        const boost::wregex expression(WideOf(pattern), boost::regex::perl | boost::regex::icase);
        const std::wstring text = WideOf(title);
        boost::wsmatch match;
        // The whole title has to match, not a part of it. With (?'artist'.+) - (?'title'.+) the
        // title "A - B" sets artist to A and title to B; a title without " - " sets nothing.
        if (!boost::regex_match(text, match, expression)) return;
        // Values are collected first and written afterwards, so an exception while reading the
        // groups cannot leave info half filled. Groups that took no part or matched nothing are
        // dropped, which keeps the field info already has.
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& name : groups) {
            const auto& group = match[WideOf(name)];
            if (group.matched && group.length() > 0) found.emplace_back(name, Utf8Of(group.str()));
        }
        for (const auto& [name, value] : found) SetMeta(info, name, value);
    } catch (const std::exception& e) {
        Logger(Severity::error) << "error parsing title: " << e.what();
    }
}

// Depending on the setting, either copies the title and channel title straight into the tags or
// splits the title by the user's pattern. A property the item lacks leaves its field alone.
void FillTitleArtist(const zu::fs::File::Tech& tech, file_info& info) {
    const auto title = tech.find(sa::Property::title);
    if (settings::meta_way.get() == MetaWay::map_properties) {
        if (title != tech.end()) SetMeta(info, "title", title->second);
        const auto artist = tech.find(sa::Property::channel_title);
        if (artist != tech.end()) SetMeta(info, "artist", artist->second);
        return;
    }
    if (title != tech.end()) ParseVideoTitle(title->second, settings::meta_title_pattern.get(), info);
}

// ---- the entry ----

bool input_wrapper_my::g_is_our_content_type(const char* type) {
    return type && std::strcmp(type, zu::fs::ContentTypeOf(zu::fs::ContentKind::file)) == 0;
}

// For a valid URL whose scheme starts with "zu+" the scheme alone decides, and search, playlist
// and channel are refused because they are not single items. Anything else is accepted by its
// extension only.
bool input_wrapper_my::g_is_our_path(const char* path, const char* extension) {
    const util::Url url = ReadItemUrl(path ? path : "");
    const std::string& scheme = url.scheme();
    if (url.valid() && scheme.compare(0, 3, "zu+") == 0)
        return scheme != "zu+search" && scheme != "zu+playlist" && scheme != "zu+channel";
    return extension && *extension && EqualsNoCase(extension, "tam_deridod");
}

GUID input_wrapper_my::g_get_guid() {
    return {0xB6DFE810, 0x8507, 0x437D, {0xAA, 0x62, 0xCD, 0xC9, 0xF8, 0x95, 0x96, 0xB9}};
}

GUID input_wrapper_my::g_get_preferences_guid() {
    return {0xEC1C0FB5, 0x3AB3, 0x458C, {0x82, 0x85, 0x3F, 0xB9, 0x10, 0x96, 0xC6, 0x92}};
}

const char* input_wrapper_my::g_get_name() {
    // Static so that the returned pointer stays valid after the call. The translated part is
    // therefore fixed at the first call.
    static const std::string name = std::string(GetComponentName()) + " (" + util::Tr(626, "Audio") + ")";
    return name.c_str();
}

// ---- open ----

input_wrapper_my::input_wrapper_my() = default;

input_wrapper_my::~input_wrapper_my() {
    // Only a decoder used for playback is handed to the cache, keyed by its item. The exception is
    // caught because one leaving a destructor would end the program.
    if ((m_flags & input_flag_playback) && m_decoder.is_valid()) {
        try {
            TheDecoderCache().Store(m_file.GetItem(), m_decoder);
        } catch (const std::exception& e) {
            Logger(Severity::warning) << "decoder cache: " << e.what();
        }
    }
}

void input_wrapper_my::open(file_ptr hint, const char* path, input_open_reason reason, abort_callback& abort) {
    if (!path) throw zcl::exception_invalid_params();
    Logger(Severity::debug) << "[if.o] input file: opening (reason: " << deridod_sdk::input_open_reason_name(reason)
                            << ") " << path;
    util::log::NamedScope scope("if.o");
    m_remote = filesystem::g_is_remote(path);
    // Refused before OpenItem, so a tag write on a remote path fails without loading or analysing
    // anything.
    if (m_remote && reason == input_open_reason::info_write) throw tamberlyne_io::exception_io_object_is_remote();
    OpenItem(path, hint, reason, abort);
    if (!m_remote) RebuildChapters(abort);
}

void input_wrapper_my::OpenItem(const std::string& path, file_ptr hint, input_open_reason reason,
                                abort_callback& abort) {
    std::string location = path;
    bool fromLoader = false, forceUnsupported = false, skipAnalysis = false;
    util::Url url;
    url.Parse(path);
    if (url.valid()) {
        auto params = util::QueryParams::Parse(url.query());
        bool found = false;
        // Tests for a marker and removes it in one step, so the item is opened without it. Each
        // marker has its own statement below, because joining the calls with || would leave later
        // markers in the URL.
        auto take = [&](const char* key, const char* line) {
            if (!params.Contains(key)) return false;
            Logger(Severity::debug) << line;
            params.Remove(key);
            found = true;
            return true;
        };
        fromLoader = take("tlynz_from_playlist_loader", "from playlist loader");
        m_fromRedirect = take("tlynz_from_redirect", "from redirection");
        forceUnsupported = take("tlynz_analyze_unsupported", "force analyze unsupported");
        skipAnalysis = take("tlynz_skip_analysis", "skip analysis");
        // The URL is put together again only if a marker was removed; otherwise location stays
        // exactly as the caller passed it.
        if (found) {
            url.SetQuery(params.ToString());
            location = url.ToString();
        }
    }
    // A fresh object holds no item yet.
    Logger(Severity::debug) << "loading from meta cache";
    m_file.Open(location, hint, abort);
    m_file.EnsureLoaded();
    if (m_file.GetItem().IsFeed()) {
        Logger(Severity::debug) << "unexpected: file is a feed: " << m_file.GetItem().GetSchemeUrl();
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    // Runs before the checks below, so that values taken over from old fields are already in
    // m_file when the title is looked for.
    if (m_file.externalLocation.empty()) CheckDeprecatedFields(location, abort);
    // Opening for decoding always goes on to the analysis. For other reasons what is already
    // stored may be enough, and each return here saves that work.
    if (reason != input_open_reason::decode) {
        if (m_file.GetItem().HasTlynParams() && fromLoader) {
            Logger(Severity::debug) << "skipped properties loading: has overridden meta";
            return;
        }
        if (m_file.timestamp != 0 && m_file.GetTechField(sa::Property::title)) {
            Logger(Severity::debug) << "skipped properties loading: valid timestamp and title";
            return;
        }
        if (skipAnalysis) {
            Logger(Severity::debug) << "skipped properties loading: instructed to do so";
            return;
        }
    }
    Analyse(forceUnsupported, abort);
}

// Prefers the history supplied by the environment and falls back to the registered service. In the
// second case holder owns the reference, so it must outlive every use of the result.
history::History& TheAnalysisCache(service_ptr_t<history::History>& holder) {
    if (const auto& given = TheEnvironment().history)
        if (auto* history = given()) return *history;
    holder = std_api_get<history::History>();
    return *holder;
}

void input_wrapper_my::Analyse(bool force, abort_callback& abort) {
    history::Item item;
    item.info = m_file.GetItem();
    service_ptr_t<history::History> holder;
    TheAnalysisCache(holder).Establish(item, force, abort);
    // A zero length means the analysis found none, so the stored one is kept. The modified flag is
    // raised only for a real change.
    if (item.length != 0 && item.length != m_file.length) {
        m_file.length = item.length;
        m_file.techModified = true;
    }
    m_file.MergeTech(item.properties, true);
    Logger(Severity::debug) << "updating metadata cache";
    try {
        m_file.Save(abort);
    } catch (const tamberlyne_io::exception_io_denied_readonly& e) {
        Logger(Severity::debug) << "ignored failure updating metadata cache: " << e.what();
    }
}

// Sorts old prefixed fields by the character after the prefix: a blank marks a user tag, an
// underscore a technical property. Only the first value of a field is used.
void MoveDeprecatedFields(const file_info& stored, zu::fs::File& file) {
    zu::fs::File::Tech found;
    for (std::size_t i = 0; i < stored.count_meta_fields(); ++i) {
        const std::string name = stored.meta_field_name_at(i);
        const std::string value = stored.count_meta_values(i) ? stored.meta_value_at(i, 0) : "";
        const bool blank = name.compare(0, 7, "wexozu ") == 0, underscore = name.compare(0, 7, "wexozu_") == 0;
        if (!blank && !underscore) continue;
        Logger(Severity::debug) << "found field '" << name << "'";
        const std::string rest = name.substr(7);
        if (blank) {
            bool present = false;
            // A tag the file already has wins over the old field. The name is upper-cased for the
            // comparison because the existing names are compared in that form.
            for (const auto& [existing, ignored] : file.GetMeta())
                if (existing == zu::fs::UpperName(rest)) present = true;
            if (!present && !rest.empty()) file.SetMetaValue(rest, value, false);
            continue;
        }
        // Digits name the property by number: "wexozu_12" fills property 12. At most nine digits
        // are let through, so the largest value, 999999999, fits an int and stoi cannot throw.
        if (!rest.empty() && rest.size() < 10 && rest.find_first_not_of("0123456789") == std::string::npos) {
            found[sa::Property(std::stoi(rest))] = value;
        } else if (rest == "channel_id") {
            found[sa::Property::channel_url] = site::site_channel_url + value;
        } else if (rest == "thumbnails") {
            // Keeps the first of the addresses separated by '|'. Without a separator find returns
            // npos and substr keeps the whole value.
            found[sa::Property::thumbnail_url] = value.substr(0, value.find('|'));
        } else if (rest == "playlist_id") {
            found[sa::Property::playlist_url] = site::site_playlist_url + "?list=" + value;
        }
    }
    file.MergeTech(found, false);
    // The old gains are taken only if all four values are unset, so a set is never mixed from two
    // sources.
    const bool unset = file.albumGain == zu::fs::File::kGainUnset && file.trackGain == zu::fs::File::kGainUnset &&
                       file.albumPeak == zu::fs::File::kPeakUnset && file.trackPeak == zu::fs::File::kPeakUnset;
    if (unset) {
        const replaygain_record gain = stored.load_replaygain();
        if (gain != replaygain_record{}) file.techModified = true;
        file.albumGain = gain.album_gain;
        file.trackGain = gain.track_gain;
        file.albumPeak = gain.album_peak;
        file.trackPeak = gain.track_peak;
    }
}

void input_wrapper_my::CheckDeprecatedFields(const std::string& location, abort_callback& abort) {
    Logger(Severity::debug) << "checking for deprecated fields";
    service_ptr_t<metadb> db;
    if (!std_api_try_get(db)) return;
    const metadb_handle_ptr track = db->handle_create(location.c_str(), 0);
    metadb_info_container::ptr record;
    if (track.is_empty() || !track->get_info_ref(record) || record.is_empty()) return;
    MoveDeprecatedFields(record->info(), m_file);
    m_file.Save(abort);
}

// ---- track info ----

void input_wrapper_my::ReadBasicInfo(file_info& info, abort_callback& abort) {
    m_file.GetInfo(info);
    // The title and artist are derived only for an item without any tags of its own, so edited
    // tags are not overwritten.
    if (info.count_meta_fields() == 0) FillTitleArtist(m_file.GetTech(), info);
    if (m_file.length != 0) info.set_duration(m_file.length);
    info.store_replaygain({m_file.albumGain, m_file.trackGain, m_file.albumPeak, m_file.trackPeak});
    if (m_decoder.is_valid()) m_decoder->get_info(0, info, abort);
    if (m_fromRedirect || !m_file.externalLocation.empty())
        info.replace_info_field((std::string("tam_deridod") + "-" + "url").c_str(),
                                m_file.GetItem().GetSchemeUrl().c_str());
    zu::props::TheStorage().Write(m_file.GetTech(), info);
}

// Reads the chapters anew from the item's full info. It must follow any change to the stored tags,
// or subsong numbers and ranges would still describe the old sheet.
void input_wrapper_my::RebuildChapters(abort_callback& abort) {
    file_info_impl whole;
    ReadBasicInfo(whole, abort);
    m_chapters.load_from_info(whole);
}

uint32_t input_wrapper_my::get_subsong_count() {
    // open builds no chapters for a remote path, so such an item, like one without a cue sheet, is
    // a single subsong numbered 0.
    if (m_remote || !m_chapters.has_cue_sheet()) return 1;
    return uint32_t(m_chapters.track_count());
}

uint32_t input_wrapper_my::get_subsong(uint32_t index) {
    if (m_remote || !m_chapters.has_cue_sheet()) return 0;
    return m_chapters.track_number_at(index);
}

void input_wrapper_my::get_info(uint32_t subsong, file_info& info, abort_callback& abort) {
    if (m_remote) {
        ReadBasicInfo(info, abort);
        return;
    }
    m_chapters.track_info(subsong, info);
    file_info_impl basic;
    ReadBasicInfo(basic, abort);
    // These fields describe the audio stream rather than a chapter, so they are copied from the
    // whole item. A name that is not found gives SIZE_MAX and is skipped.
    for (const char* name : {"samplerate", "channels", "bitrate", "codec", "encoding"})
        if (const std::size_t at = basic.find_info_field(name); at != SIZE_MAX)
            info.replace_info_field(name, basic.info_value_at(at));
}

t_filestats input_wrapper_my::get_file_stats(abort_callback&) {
    m_file.EnsureLoaded();
    t_filestats stats;
    stats.m_size = tamberlyne_io::filesize_invalid;
    stats.m_timestamp = m_file.timestamp;
    return stats;
}

// ---- decoding ----

void input_wrapper_my::decode_initialize_subsong(uint32_t subsong, uint32_t flags, abort_callback& abort) {
    if (subsong == 0 || m_remote || !m_chapters.has_cue_sheet()) {
        decode_initialize(flags, abort);
        m_chapterStart = 0;
        // A length of -1 means no chapter end: decode_run and decode_seek apply their limit only
        // when it is zero or more.
        m_chapterLength = -1;
    } else {
        const auto [start, length] = m_chapters.track_range(subsong);
        // A chapter has to begin at its exact start, so inexact seeking is masked out, and a start
        // past zero also needs a decoder that can seek. Flags 0x11 with a start of 90 s become
        // 0x01 and then 0.
        uint32_t effective = flags & ~uint32_t(kAllowInaccurateSeeking);
        if (start > 0) effective &= ~uint32_t(kNoSeeking);
        decode_initialize(effective, abort);
        m_decoder->seek(start, abort);
        m_chapterStart = start;
        m_chapterLength = length;
    }
    // Counted in seconds from the start of the chapter, not of the item.
    m_position = 0;
}

bool input_wrapper_my::decode_run(audio_chunk& chunk, abort_callback& abort) {
    if (m_chapterLength >= 0 && m_position >= m_chapterLength) return false;
    if (m_decoder.is_empty() || !m_decoder->run(chunk, abort)) return false;
    if (m_chapterLength >= 0) {
        // Samples left in the chapter. At 44100 Hz, a length of 10 s and a position of 9.99 s
        // leave 441, so a chunk of 1024 is cut to 441. The position is then set to exactly the
        // length, which makes the next call return false.
        const auto left = std::size_t(std::llround(double(chunk.get_sample_rate()) * (m_chapterLength - m_position)));
        if (chunk.get_sample_count() > left) {
            m_position = m_chapterLength;
            chunk.set_sample_count(left);
            // Rounding in the added-up position can leave a remainder of less than half a sample;
            // left is then 0 and decoding ends instead of handing out an empty chunk.
            return left > 0;
        }
    }
    if (chunk.get_sample_rate() > 0) m_position += double(chunk.get_sample_count()) / chunk.get_sample_rate();
    return true;
}

bool input_wrapper_my::decode_run_raw(audio_chunk&, tamberlyne_io::mem_block_container&, abort_callback&) {
    if (m_chapterLength >= 0 && m_position >= m_chapterLength) return false;
    throw zcl::exception_not_implemented();
}

void input_wrapper_my::decode_seek(double seconds, abort_callback& abort) {
    double target = seconds;
    // A target past the chapter's end is held at the end, so the next chapter is not heard. With a
    // start of 90 and a length of 30, seeking to 45 moves the decoder to 120, and decode_run then
    // reports the end.
    if (m_chapterLength >= 0 && target > m_chapterLength) target = m_chapterLength;
    if (m_decoder.is_valid()) m_decoder->seek(m_chapterStart + target, abort);
    m_position = target;
}

bool input_wrapper_my::decode_can_seek() { return m_decoder.is_valid() && m_decoder->can_seek(); }

bool input_wrapper_my::decode_get_dynamic_info(file_info& info, double& offset) {
    return m_decoder.is_valid() && m_decoder->get_dynamic_info(info, offset);
}

bool input_wrapper_my::decode_get_dynamic_info_track(file_info& info, double& offset) {
    return m_decoder.is_valid() && m_decoder->get_dynamic_info_track(info, offset);
}

void input_wrapper_my::decode_on_idle(abort_callback& abort) {
    if (m_decoder.is_valid()) m_decoder->on_idle(abort);
}

// ---- writing tags ----

void input_wrapper_my::retag_set_info(uint32_t subsong, const file_info& info, abort_callback&) {
    // Subsong 0 carries the info of the whole item and replaces what was pending; nothing is saved
    // before retag_commit.
    if (subsong == 0) {
        m_pending.copy_from(info);
        m_pendingSet = true;
    } else {
        // Pending whole-item info is loaded into the chapters first, so the chapter edit lands on
        // the new sheet. From then on m_chapters holds both edits and the commit writes from
        // there.
        if (m_pendingSet) {
            m_chapters.load_from_info(m_pending);
            m_pendingSet = false;
        }
        m_chapters.set_track_meta(subsong, info);
    }
    m_dirty = true;
}

void input_wrapper_my::Retag(const file_info& info, abort_callback& abort) {
    m_file.SetMeta(info);
    const replaygain_record gain = info.load_replaygain();
    const replaygain_record own{m_file.albumGain, m_file.trackGain, m_file.albumPeak, m_file.trackPeak};
    // Gains are compared first, so that a plain tag edit does not mark the technical data as
    // modified.
    if (!(gain == own)) {
        m_file.albumGain = gain.album_gain;
        m_file.trackGain = gain.track_gain;
        m_file.albumPeak = gain.album_peak;
        m_file.trackPeak = gain.track_peak;
        m_file.techModified = true;
    }
    m_file.Save(abort);
}

void input_wrapper_my::retag_commit(abort_callback& abort) {
    if (!m_dirty) return;
    if (m_pendingSet) {
        Retag(m_pending, abort);
        // Cleared only after Retag returns. If saving throws, this flag and m_dirty stay set and
        // the commit can be repeated.
        m_pendingSet = false;
    } else {
        file_info_impl whole;
        m_chapters.store_to_info(whole);
        Retag(whole, abort);
    }
    RebuildChapters(abort);
    m_dirty = false;
}

void input_wrapper_my::remove_tags(abort_callback& abort) {
    std::string sheet;
    // For an item with an external location the sheet is what divides it into chapters, so its
    // text is taken before the tags are cleared and written back as the only field.
    if (!m_file.externalLocation.empty() && m_chapters.has_cue_sheet()) sheet = m_chapters.layout_sheet_text();
    m_file.ClearMeta();
    m_file.Save(abort);
    if (!sheet.empty()) {
        file_info_impl only;
        only.replace_meta_field("cuesheet", sheet.c_str());
        Retag(only, abort);
    }
    RebuildChapters(abort);
}

} // namespace zu::input
