// The item input's audio: the stream, the decoder kind, the player's own
// decoders for a media URL, and the decoder kept between two opens of one
// item.
#include <boost/timer/timer.hpp>
#include <stdexcept>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/providers/chains.h"
#include "plugins/video/criteria/providers/test_sets.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/providers/player_file.h"
#include "plugins/video/input/ffmpeg/ffmpeg_decoder.h"
#include "plugins/video/input/item_input.h"
#include "sdk/input/input_entry_open.h"
#include "sdk/service/initquit.h"

namespace zu::input {

using util::log::Logger;
using util::log::Severity;

namespace {

constexpr int32_t kActivityAudio = 2, kActivityAudioOther = 4;

std::string FlagText(uint32_t flags) {
    static const char* const names[] = {" no_seeking", " no_looping", " playback", " testing_integrity",
                                        " allow_inaccurate_seeking", " no_postproc"};
    std::string out;
    for (int bit = 0; bit < 6; ++bit)
        if (flags & (1u << bit)) out += names[bit];
    return out.empty() ? " <no flags>" : out;
}

// A web medium reaches the player's decoders as a file of the plug-in's own
// providers, so it is fetched with the plug-in's network settings and the
// header lines its site asked for, as the other decoder kinds fetch it.
// Any other address is the player's to open.
file_ptr WebMediumFile(const sa::Media& media, const std::string& url, abort_callback& abort) {
    util::Url parsed;
    parsed.Parse(url);
    if (!parsed.valid() || (parsed.scheme() != "http" && parsed.scheme() != "https")) return {};
    service_ptr_t<dp2tlyn::HttpRequest> request(new dp2tlyn::HttpRequest());
    if (auto headers = sa::GetComment(media.props, "http_headers")) {
        std::size_t at = 0;
        while (at < headers->size()) {
            std::size_t end = headers->find('\n', at);
            if (end == std::string::npos) end = headers->size();
            std::string line = headers->substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) request->add_header_line(line.c_str());
        }
    }
    return request->perform(url.c_str(), abort);
}

service_ptr_t<input_decoder> MakeFfmpeg(int kind, const sa::Media& media, int32_t activity) {
    if (const auto& make = TheEnvironment().makeDecoder) return make(kind, media, activity);
    service_ptr_t<FfmpegDecoder> made;
    if (kind == 0) made = new service_impl_t<FfmpegDecoderDp>();
    else made = new service_impl_t<FfmpegDecoderFf>();
    made->SetMedia(activity, &media);
    return made;
}

} // namespace

void input_wrapper_my::decode_initialize(uint32_t flags, abort_callback& abort) {
    m_flags = flags;
    Logger(Severity::debug) << "decode_initialize:" << FlagText(flags);
    boost::timer::cpu_timer timer;
    OpenAudio(abort);
    if (m_decoder.is_valid())
        Logger(Severity::verbose) << "decoder init: "
                                  << timer.format(2, " %ws wall, %us user + %ss system = %ts CPU (%p%)\n");
}

sa::MediaPtr input_wrapper_my::ChooseMedia() {
    history::Item item;
    service_ptr_t<history::History> holder;
    if (!TheAnalysisCache(holder).Find(m_file.GetItem(), &item)) throw tamberlyne_io::exception_io_not_found();
    auto own = std::make_shared<sa::Media>();
    own->provider = sa::MakePropertiesProvider(m_file.GetItem().GetCanonicalUrl(), m_file.GetTech());
    item.media.push_back(std::move(own));
    const bool playback = (m_flags & input_flag_playback) != 0;
    const std::string set = playback || !settings::audio_quality_override_other.get()
                                ? settings::audio_quality_playback.get()
                                : settings::audio_quality_other.get();
    cr::repo::MgrImpl::GetCriteria("Audio Quality." + set)->Apply(item.media);
    if (item.media.empty())
        throw tamberlyne_io::exception_io_not_found(std::string(GetComponentName()) + ": " +
                                                    util::Tr(511, "no streams matched quality settings"));
    return std::make_shared<sa::Media>(*item.media.front());
}

void input_wrapper_my::OpenAudio(abort_callback& abort) {
    const bool playback = (m_flags & input_flag_playback) != 0;
    if (playback) {
        auto [cached, key] = TheDecoderCache().Peek();
        if (cached.is_valid() && ItemInfo::SameKey(key, m_file.GetItem())) {
            if (cached->can_seek()) {
                try {
                    cached->seek(0.0, abort);
                    m_decoder = cached;
                    return;
                } catch (const std::exception&) {
                    m_decoder.release();
                    TheDecoderCache().Wipe();
                }
            } else {
                TheDecoderCache().Wipe();
            }
        }
    }
    const sa::MediaPtr media = ChooseMedia();
    Logger(Severity::info) << "[audio] opening " << cr::mdesc::MediaSummary().Describe(*media, false, ", ");
    const auto order = provider::OrderAudioDecoders(*media, settings::audio_decoder.get());
    std::vector<std::string> errors;
    if (order.empty()) {
        errors.push_back(util::Tr(433, "Could not find suitable decoder"));
    } else {
        std::string text;
        for (const auto kind : order) text += (text.empty() ? "" : " > ") + std::to_string(int(kind));
        Logger(Severity::debug) << "[audio] decoders order: " << text;
        const auto url = ctx::GetUrl(media->props);
        if (!url) throw tamberlyne_io::exception_io_data();
        const std::string format = ctx::GetStringOr(media->props, "format_name", "");
        const auto colon = url->find(':');
        const std::string note = colon == std::string::npos ? "" : " (" + url->substr(0, colon) + ")";
        const int32_t activity = playback ? kActivityAudio : kActivityAudioOther;
        for (const auto kind : order) {
            Logger(Severity::verbose) << "[audio] opening, " << format << note << ", decoder: " << int(kind);
            try {
                service_ptr_t<input_decoder> made;
                if (kind == 0 || kind == 2) made = MakeFfmpeg(int(kind), *media, activity);
                else if (kind == 1) made = OpenPlayerDecoder(*media, abort);
                else throw std::logic_error("unexpected decoder: " + std::to_string(int(kind)));
                made->initialize(0, m_flags, abort);
                m_decoder = made;
                return;
            } catch (const tamberlyne_io::exception_aborted&) {
                throw;
            } catch (const std::exception& e) {
                errors.push_back(std::to_string(int(kind)) + ": " + e.what());
                Logger(Severity::warning) << "[audio] opening, decoder " << errors.back();
            }
        }
    }
    std::string joined;
    for (const auto& e : errors) joined += (joined.empty() ? "" : " | ") + e;
    throw std::logic_error(std::string(GetComponentName()) + ": " + joined);
}

service_ptr_t<input_decoder> input_wrapper_my::OpenPlayerDecoder(const sa::Media& media, abort_callback& abort) {
    if (const auto& open = TheEnvironment().openPlayerDecoder) return open(media, abort);
    const auto url = ctx::GetUrl(media.props);
    if (!url) throw tamberlyne_io::exception_io_data();
    const auto type = ctx::GetProperty(media.props, "mime_type");
    input_entry_list candidates;
    if (type) {
        Logger(Severity::verbose) << "opening audio: searching tamberlyne decoder by media type: " << *type;
        input_entry::g_find_inputs_by_content_type(candidates, type->c_str());
        if (candidates.empty()) Logger(Severity::verbose) << "opening audio: no decoders found";
        else Logger(Severity::verbose) << "opening audio: decoders found: " << candidates.size();
    }
    Logger(Severity::verbose) << "opening audio: searching tamberlyne decoder by path: " << *url;
    const std::size_t before = candidates.size();
    input_entry::g_find_inputs_by_path(candidates, url->c_str());
    if (candidates.size() == before) Logger(Severity::verbose) << "opening audio: no decoders found";
    else Logger(Severity::verbose) << "opening audio: decoders found: " << candidates.size() - before;
    const file_ptr file = candidates.empty() ? file_ptr() : WebMediumFile(media, *url, abort);
    service_ptr opened;
    input_entry_open_first(opened, candidates, input_decoder::class_guid, file, url->c_str(), nullptr, abort);
    service_ptr_t<input_decoder> out;
    service_query_forced(out, opened);
    return out;
}

// ---- the decoder cache ----

void DecoderCache::Wipe(const std::optional<ItemInfo>& key) {
    if (!key) return Follow(Playing::nothing_yet, ItemInfo(), std::nullopt);
    service_ptr_t<input_decoder> taken;
    {
        std::lock_guard lock(m_lock);
        if (ItemInfo::SameKey(*key, m_key)) return;
        taken = std::move(m_decoder);
        m_decoder.release();
        m_key = ItemInfo();
    }
}

void DecoderCache::Follow(Playing playing, const ItemInfo& current, const std::optional<ItemInfo>& keep) {
    // Released after the lock.
    service_ptr_t<input_decoder> taken;
    std::lock_guard lock(m_lock);
    m_playing = playing;
    m_current = current;
    if (keep && ItemInfo::SameKey(*keep, m_key)) return;
    taken = std::move(m_decoder);
    m_decoder.release();
    m_key = ItemInfo();
}

void DecoderCache::Store(const ItemInfo& item, const service_ptr_t<input_decoder>& decoder) {
    service_ptr_t<input_decoder> previous;
    std::lock_guard lock(m_lock);
    if (m_playing == Playing::other || (m_playing == Playing::item && !ItemInfo::SameKey(item, m_current))) return;
    previous = m_decoder;
    m_decoder = decoder;
    m_key = item;
}

std::pair<service_ptr_t<input_decoder>, ItemInfo> DecoderCache::Peek() {
    std::lock_guard lock(m_lock);
    return {m_decoder, m_key};
}

void DecoderCache::on_playback_new_track(const metadb_handle_ptr& track) {
    ItemInfo current;
    try {
        if (track.is_valid()) {
            const ItemInfo item = ItemInfo::FromOldUrl(track->get_location().get_path());
            service_ptr_t<history::History> holder;
            if (item.valid() && !item.IsFeed() && TheAnalysisCache(holder).Find(item, nullptr)) current = item;
        }
    } catch (const std::exception& e) {
        Logger(Severity::warning) << "decoder cache: " << e.what();
    }
    if (current.valid()) Follow(Playing::item, current, current);
    else Follow(Playing::other, ItemInfo(), std::nullopt);
}

void DecoderCache::on_playback_stop(int reason) {
    if (reason == 2) return;
    Follow(Playing::other, ItemInfo(), std::nullopt);
}

// Empties the decoder cache at quit.
class DecoderCacheCleanup : public initquit {
public:
    void on_quit() override { TheDecoderCache().Wipe(); }
};

namespace {

service_factory_single_t<DecoderCache> g_decoder_cache;
service_factory_single_t<DecoderCacheCleanup> g_decoder_cache_cleanup;
deridod_sdk::input_factory_ex_t<input_wrapper_my> g_item_input;

} // namespace

DecoderCache& TheDecoderCache() { return g_decoder_cache.get_static_instance(); }

} // namespace zu::input
