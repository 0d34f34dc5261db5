// The built-in repositories, the quality presets and their start-up.
#include "plugins/video/criteria/repo/builtins.h"

#include <atomic>
#include <boost/lexical_cast.hpp>

#include "plugins/video/criteria/chain.h"
#include "plugins/video/criteria/repo/include.h"
#include "plugins/video/criteria/values/media_values.h"
#include "plugins/video/criteria/values/video_values.h"
#include "sdk/service/component.h"

namespace cr::repo {

// Composes the default criteria lists from small Add helpers and registers them with the manager.
// ToNamedList turns each built criterion into a JSON object, so lookups later return criteria
// parsed from that JSON and not the objects made here. Members marked Applicability::compare rank
// candidates without rejecting them, while unmarked ones also decide what passes; most presets
// rest on this difference. The quality presets reach their shared "Best" entry by name through an
// Include, which ties each list to the repository name it is registered under.
StoredRepo autosubs_repo(GUID{0x4FD18E89, 0xB6AD, 0x4066, {0x80, 0xCC, 0x89, 0x41, 0xE3, 0x53, 0x03, 0xA6}});
StoredRepo lyrics_repo(GUID{0xD27C29DD, 0x988E, 0x4E49, {0xA3, 0x9A, 0x1A, 0x49, 0x8D, 0x7F, 0xF7, 0x33}});
StoredRepo video_quality_repo(GUID{0x1DD2500A, 0xDD82, 0x44CA, {0x82, 0x33, 0x86, 0xC2, 0x5F, 0xC5, 0xAD, 0x22}});
StoredRepo audio_quality_repo(GUID{0x4658D09E, 0xC809, 0x4E96, {0x82, 0x63, 0xAC, 0x9C, 0x57, 0x77, 0x74, 0x33}});

namespace {

using value::Source;
// Stands in for a stream type where a property belongs to the container as a whole, such as
// streams_count or dash.
constexpr Source kContainer = std::nullopt;

std::shared_ptr<value::Enum> Resolution() {
    return std::make_shared<value::ResolutionImpl>();
}
std::shared_ptr<value::Enum> Origin() {
    return std::make_shared<value::SubsOriginImpl>();
}

// "has at least one stream of type": the count is not 0.
void AddHas(Chain& chain, AVMediaType type) {
    chain.AddNumeric(value::MakeStreamsCount(type), NumOp::is_equal_to, 0)->SetNegated(true);
}

void AddDash(Chain& chain) {
    // Demands the flag. Forms made without this member do not exclude dash media; they merely
    // leave the flag unchecked.
    chain.AddBoolean(value::MakeFlagProperty("dash", kContainer));
}

// The enumerable on the subtitle origin with a strict inner comparison.
CriteriaPtr StrictOrigin(sa::SubsOrigin origin) {
    // Goes through the JSON form because the strict flag is set by a key there, and the
    // AddEnumerable calls in this file pass no such flag. The origin is written by its name, as
    // NameOf gives it, not by its number.
    util::json::Object object;
    object["type"] = "enumerable";
    object["mapping"] = value::SubsOriginImpl::kMapping;
    object["comparable"] = true;
    object["condition"] = "is_equal_to";
    object["value"] = Origin()->NameOf(int(origin));
    object["strict"] = true;
    return MakeCriteria(object);
}

void AddAllStreams(Chain& chain) {
    chain.AddNumeric(value::MakeNumberProperty("streams_count", kContainer), NumOp::has_the_maximum_value);
    chain.AddEnumerable(Resolution(), NumOp::has_the_maximum_value, int(sa::Resolution::r480p));
    chain.AddNumeric(value::MakeBitrate(AVMEDIA_TYPE_VIDEO), NumOp::has_the_maximum_value);
    chain.AddNumeric(value::MakeNumberProperty("channels", AVMEDIA_TYPE_AUDIO), NumOp::has_the_maximum_value);
    chain.AddNumeric(value::MakeBitrate(AVMEDIA_TYPE_AUDIO), NumOp::has_the_maximum_value);
    // The one minimum in this chain: the lowest origin is preferred, whereas the members above
    // prefer more streams, resolution, channels and bitrate.
    chain.AddEnumerable(Origin(), NumOp::has_the_minimum_value, int(sa::SubsOrigin::regular));
}

void AddVideo(Chain& chain) {
    // Unlike AddAllStreams, this starts with a presence test, so a medium with a video stream
    // count of 0 fails the AND chain instead of merely ranking low.
    AddHas(chain, AVMEDIA_TYPE_VIDEO);
    chain.AddEnumerable(Resolution(), NumOp::has_the_maximum_value, int(sa::Resolution::r480p));
    chain.AddNumeric(value::MakeBitrate(AVMEDIA_TYPE_VIDEO), NumOp::has_the_maximum_value);
}

void AddAudio(Chain& chain) {
    AddHas(chain, AVMEDIA_TYPE_AUDIO);
    chain.AddNumeric(value::MakeNumberProperty("channels", AVMEDIA_TYPE_AUDIO), NumOp::has_the_maximum_value);
    chain.AddNumeric(value::MakeBitrate(AVMEDIA_TYPE_AUDIO), NumOp::has_the_maximum_value);
}

// With an origin given, other origins are rejected. Without one, regular subtitles are only ranked
// ahead, so "subtitle" still accepts an autogen track that "subtitle.regular" refuses.
CriteriaPtr SubtitleForm(std::optional<sa::SubsOrigin> origin) {
    auto chain = MakeChain(ChainOp::AND);
    AddHas(*chain, AVMEDIA_TYPE_SUBTITLE);
    if (origin)
        chain->Add(StrictOrigin(*origin));
    else
        chain->AddEnumerable(Origin(), NumOp::is_equal_to, int(sa::SubsOrigin::regular))
            ->SetApplicability(Applicability::compare);
    // Settles the choice between languages by text order, so "de" goes ahead of "en" and the
    // result does not hang on the order of the input.
    chain->AddTextual(value::MakeTextProperty("language_tag", AVMEDIA_TYPE_SUBTITLE),
                      StrOp::is_the_lexicographically_smallest, "");
    return chain;
}

// add is one of the Add functions above; the dash demand, if wanted, goes in ahead of its members.
template <typename F> CriteriaPtr Form(bool dash, F add) {
    auto chain = MakeChain(ChainOp::AND);
    if (dash) AddDash(*chain);
    add(*chain);
    return chain;
}

// Builds two entries of the same name. For Autosubs (false) the origin has to be regular; for
// Lyrics3 (true) regular is only preferred, so other origins pass as well. The "default" flag
// ranks in both cases and rejects nothing.
CriteriaPtr OriginalLanguage(bool prefer_regular) {
    auto chain = MakeChain(ChainOp::AND);
    AddHas(*chain, AVMEDIA_TYPE_SUBTITLE);
    chain->AddBoolean(value::MakeFlagProperty("default", AVMEDIA_TYPE_SUBTITLE))
        ->SetApplicability(Applicability::compare);
    auto origin = chain->AddEnumerable(Origin(), NumOp::is_equal_to, int(sa::SubsOrigin::regular));
    if (prefer_regular) origin->SetApplicability(Applicability::compare);
    return chain;
}

// The codec member: one codec is equality, several a regular expression.
void AddCodecs(Chain& chain, AVMediaType stream, const std::vector<std::string>& codecs) {
    // No codecs means no member at all, as in the preset "360p", which leaves the codec open.
    if (codecs.empty()) return;
    auto value = value::MakeTextProperty("codec_name", stream);
    std::shared_ptr<Textual> member;
    if (codecs.size() == 1) {
        member = chain.AddTextual(value, StrOp::is_equal_to, codecs[0]);
    } else {
        std::string joined;
        // The bar is put in from the second name on: {"av1", "h264"} gives "av1|h264". Names enter
        // the pattern unescaped, so a regex metacharacter in a codec name would act as one.
        for (const auto& codec : codecs) joined += (joined.empty() ? "" : "|") + codec;
        member = chain.AddTextual(value, StrOp::matches_regex, joined);
    }
    // A preference, not a demand: with the preset "VP9" an h264 stream is still accepted when
    // there is no vp9 one.
    member->SetApplicability(Applicability::compare);
}

// One row of a quality table. Empty codecs and a negative limit each drop their member from the
// chain, so {"VP9", {"vp9"}, -1} yields just the codec preference and the included "Best".
struct Preset {
    const char* name;
    std::vector<std::string> codecs;
    int32_t limit; // a resolution or kbit/s; -1 for none
};

} // namespace

Built MakeHasList() {
    Built list;
    // Starts at AVMEDIA_TYPE_UNKNOWN, which is -1 in FFmpeg, and includes the attachment type. The
    // text that the cast gives for a type becomes the entry's name and so its lookup key.
    for (int type = AVMEDIA_TYPE_UNKNOWN; type <= AVMEDIA_TYPE_ATTACHMENT; ++type) {
        auto criteria = MakeNumeric(value::MakeStreamsCount(AVMediaType(type)), NumOp::is_equal_to, 0);
        criteria->SetNegated(true);
        list.emplace_back(boost::lexical_cast<std::string>(AVMediaType(type)), criteria);
    }
    return list;
}

Built MakeViewList() {
    // Entry names may contain dots, because GetCriteria splits a full name at its first dot only.
    return {
        {"all", Form(false, AddAllStreams)},
        {"video", Form(false, AddVideo)},
        {"audio", Form(false, AddAudio)},
        {"dash", Form(true, AddAllStreams)},
        {"dash.video", Form(true, AddVideo)},
        {"dash.audio", Form(true, AddAudio)},
        {"subtitle", SubtitleForm(std::nullopt)},
        {"subtitle.regular", SubtitleForm(sa::SubsOrigin::regular)},
        {"subtitle.autogen", SubtitleForm(sa::SubsOrigin::autogen)},
        {"subtitle.autotr", SubtitleForm(sa::SubsOrigin::autotr)},
    };
}

Built MakeAutosubsList() {
    auto english = MakeChain(ChainOp::AND);
    // Plain equality, so a tag such as "en-US" does not count as English here. The origin below
    // only ranks regular tracks ahead of others.
    english->AddTextual(value::MakeTextProperty("language_tag", AVMEDIA_TYPE_SUBTITLE), StrOp::is_equal_to, "en");
    english->AddEnumerable(Origin(), NumOp::is_equal_to, int(sa::SubsOrigin::regular))
        ->SetApplicability(Applicability::compare);
    return {
        {"Discard all", MakeNone()},
        {"Original language", OriginalLanguage(false)},
        {"Lyrics", std::make_shared<Textual>(value::MakeTextProperty("language_tag", AVMEDIA_TYPE_SUBTITLE),
                                              StrOp::is_equal_to, "lrc")},
        {"English", english},
    };
}

Built MakeLyricsList() {
    return {{"Original language", OriginalLanguage(true)}};
}

Built MakeVideoQualityList(const std::string& repo) {
    // Two alternatives: a medium with video, or one whose streams_count is 0. An audio-only medium
    // with one stream fails both, as its video count is 0 and its total is 1.
    auto best = MakeChain(ChainOp::OR);
    auto with_video = MakeChain(ChainOp::AND);
    AddHas(*with_video, AVMEDIA_TYPE_VIDEO);
    with_video->AddEnumerable(Resolution(), NumOp::has_the_maximum_value, int(sa::Resolution::r480p));
    // Among media of equal resolution the one with fewer streams wins: a 1080p medium with video
    // alone goes ahead of a 1080p one that carries audio too.
    with_video->AddNumeric(value::MakeNumberProperty("streams_count", kContainer), NumOp::has_the_minimum_value);
    best->Add(with_video);
    best->AddNumeric(value::MakeNumberProperty("streams_count", kContainer), NumOp::is_equal_to, 0);

    using R = sa::Resolution;
    const std::vector<Preset> presets = {
        {"360p", {}, int(R::r360p)},         {"480p", {}, int(R::r480p)},
        {"720p", {}, int(R::r720p)},         {"1080p", {}, int(R::r1080p)},
        {"H.264", {"h264"}, -1},             {"H.264 480p", {"h264"}, int(R::r480p)},
        {"AV1/H.264", {"av1", "h264"}, -1},  {"AV1/H.264 480p", {"av1", "h264"}, int(R::r480p)},
        {"VP9", {"vp9"}, -1},                {"VP9 480p", {"vp9"}, int(R::r480p)},
    };
    Built list{{"Best", best}};
    for (const auto& preset : presets) {
        auto chain = MakeChain(ChainOp::AND);
        AddCodecs(*chain, AVMEDIA_TYPE_VIDEO, preset.codecs);
        // For "720p" with 480p and 1080p on offer, 480p is chosen as the closest below. Since the
        // limit only ranks, a medium offered in 1080p alone is still accepted.
        if (preset.limit >= 0)
            chain->AddEnumerable(Resolution(), NumOp::is_the_closest_below, preset.limit)
                ->SetApplicability(Applicability::compare);
        // The include brings in the rejection of media without video, which the ranking members
        // above do not do. It is resolved by name at evaluation, so an edited "Best" changes the
        // presets too, and a "Best" missing from the stored list makes them throw.
        chain->Add(std::make_shared<Include>(repo + ".Best"));
        list.emplace_back(preset.name, chain);
    }
    list.emplace_back("Discard all", MakeNone());
    return list;
}

Built MakeAudioQualityList(const std::string& repo) {
    // Three alternatives: a medium with audio, a muxed one, or one whose streams_count is 0. A
    // dash medium with video alone fails all three.
    auto best = MakeChain(ChainOp::OR);
    auto with_audio = MakeChain(ChainOp::AND);
    AddHas(*with_audio, AVMEDIA_TYPE_AUDIO);
    with_audio->AddNumeric(value::MakeNumberProperty("channels", AVMEDIA_TYPE_AUDIO), NumOp::has_the_maximum_value);
    with_audio->AddNumeric(value::MakeBitrate(AVMEDIA_TYPE_AUDIO), NumOp::has_the_maximum_value);
    with_audio->AddNumeric(value::MakeNumberProperty("streams_count", kContainer), NumOp::has_the_minimum_value);
    best->Add(with_audio);
    // Accepts a medium that is not dash and has video even when its audio count is 0, which the
    // first alternative would refuse.
    auto muxed = MakeChain(ChainOp::AND);
    muxed->AddBoolean(value::MakeFlagProperty("dash", kContainer))->SetNegated(true);
    AddHas(*muxed, AVMEDIA_TYPE_VIDEO);
    best->Add(muxed);
    best->AddNumeric(value::MakeNumberProperty("streams_count", kContainer), NumOp::is_equal_to, 0);

    const std::vector<Preset> presets = {
        {"128kbps", {}, 128},
        {"Opus", {"opus"}, -1},
        {"Opus 128kbps", {"opus"}, 128},
        {"Vorbis", {"vorbis"}, -1},
        {"Vorbis 128kbps", {"vorbis"}, 128},
        {"Opus/Vorbis", {"opus", "vorbis"}, -1},
        {"Opus/Vorbis 128kbps", {"opus", "vorbis"}, 128},
        {"AAC", {"aac"}, -1},
        {"AAC 128kbps", {"aac"}, 128},
    };
    Built list{{"Best", best}};
    for (const auto& preset : presets) {
        auto chain = MakeChain(ChainOp::AND);
        AddCodecs(*chain, AVMEDIA_TYPE_AUDIO, preset.codecs);
        // The table holds kbit/s while the comparison runs on the bitrate value, hence the factor:
        // 128 becomes 131072. As with the video limit, this ranks and does not reject.
        if (preset.limit >= 0)
            chain->AddNumeric(value::MakeBitrate(AVMEDIA_TYPE_AUDIO), NumOp::is_the_closest_below,
                              preset.limit * 1024)
                ->SetApplicability(Applicability::compare);
        chain->Add(std::make_shared<Include>(repo + ".Best"));
        list.emplace_back(preset.name, chain);
    }
    list.emplace_back("Discard all", MakeNone());
    return list;
}

namespace {

void RegisterStored(const std::string& name, StoredRepo& storage, const Built& list) {
    // The default comes first, so the repository is already filled when the manager starts to hand
    // it out. The empty template list means these repositories bring no templates of their own.
    storage.set_default(ToNamedList(list));
    TheMgr()->AddStoredRepo(name, storage, {});
}

class CommonReposInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        static std::atomic<bool> done{false};
        // The stage is tested first, so calls for other stages leave the flag untouched. The
        // exchange lets one stage 10 call through; a repeated one returns without building and
        // adding the lists again.
        if (stage != 10 || done.exchange(true)) return;
        TheMgr()->AddReadOnlyRepo("has", ToNamedList(MakeHasList()), {});
        TheMgr()->AddReadOnlyRepo("view", ToNamedList(MakeViewList()), {});
    }
};

class SubtitleReposInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage != 30) return;
        RegisterStored("Autosubs", autosubs_repo, MakeAutosubsList());
        RegisterStored("Lyrics3", lyrics_repo, MakeLyricsList());
    }
};

class UserInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage != 30) return;
        // The two names have to agree: the first is the key in the manager, the second the prefix
        // of the "Video Quality.Best" path inside the presets. The name must not contain a dot, or
        // that path would be split in the wrong place.
        RegisterStored("Video Quality", video_quality_repo, MakeVideoQualityList("Video Quality"));
        RegisterStored("Audio Quality", audio_quality_repo, MakeAudioQualityList("Audio Quality"));
    }
};

service_factory_single_t<CommonReposInit> g_common_repos_init;
service_factory_single_t<SubtitleReposInit> g_subtitle_repos_init;
service_factory_single_t<UserInit> g_user_init;

} // namespace

} // namespace cr::repo
