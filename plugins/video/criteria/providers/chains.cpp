// The provider chains, their presets, start-up and the ordering.
#include "plugins/video/criteria/providers/chains.h"

#include "plugins/video/core/settings.h"
#include "plugins/video/criteria/chain.h"
#include "sdk/service/component.h"

namespace provider {

// Turns ordered selections of three providers into OR chains, stores these as the default lists of
// two repositories, and later asks a named chain in which order to try the providers. ProviderInit
// triggers both registrations at start-up. Afterwards an Order call makes one copy of the media
// per provider, lets the criterion rank and filter the copies, and reads the provider back from
// those that remain. Setting and repository are joined by name alone, so a default chain name has
// to equal a preset label character for character.
cr::repo::StoredRepo audio_decoder_repo(
    GUID{0x144292BC, 0xDC85, 0x4EB6, {0xB3, 0x8D, 0x5F, 0x25, 0x70, 0x80, 0xD2, 0x2F}});
cr::repo::StoredRepo video_downloader_repo(
    GUID{0xCAF73F7A, 0xC4DB, 0x42A5, {0xAA, 0x9F, 0x72, 0xCA, 0x3C, 0x99, 0xBC, 0xEB}});

namespace {

// Every non-empty ordered selection of the providers, in stored order.
template <typename E> std::vector<std::vector<E>> Orders(const std::vector<E>& firsts) {
    // Needs exactly three distinct values, since the loop below indexes others[0] and others[1]
    // unchecked. With firsts {a, b, c} the part for a comes out as a b c, a b, a c b, a c, a: five
    // orders per first value, fifteen in all.
    std::vector<std::vector<E>> out;
    for (E first : firsts) {
        std::vector<E> others;
        for (E other : firsts)
            if (other != first) others.push_back(other);
        // As listed: the remaining two in both orders, then each alone, then
        // the first alone.
        std::vector<std::vector<E>> tails;
        for (std::size_t i = 0; i < 2; ++i) {
            tails.push_back({others[i], others[1 - i]});
            tails.push_back({others[i]});
        }
        tails.push_back({});
        for (const auto& tail : tails) {
            std::vector<E> order{first};
            order.insert(order.end(), tail.begin(), tail.end());
            out.push_back(order);
        }
    }
    return out;
}

template <typename E> std::string TextOf(E value) {
    // The enum value doubles as the index into Texts(), so the two must keep the same order.
    return std::string(ProviderTraits<E>::Texts()[std::size_t(value)]);
}

template <typename E> void AppendProviderCriterion(cr::Chain& chain, E value) {
    chain.AddEnumerable(std::make_shared<ProviderImpl<E>>(), int32_t(value));
}

template <typename E> cr::repo::Built Presets(const std::vector<E>& firsts) {
    cr::repo::Built list;
    for (const auto& order : Orders(firsts)) {
        auto chain = cr::MakeChain(cr::ChainOp::OR);
        // The label repeats the first provider ahead of the bar: the order {tam_deridod, ffmpeg,
        // tamberlyne} gives "tam_deridod | tam_deridod > ffmpeg > tamberlyne". This text is the
        // lookup key, and the defaults passed to Register spell it out by hand.
        std::string label = TextOf(order[0]) + " |";
        for (std::size_t i = 0; i < order.size(); ++i) {
            AppendProviderCriterion(*chain, order[i]);
            label += (i == 0 ? " " : " > ") + TextOf(order[i]);
        }
        list.emplace_back(label, chain);
    }
    return list;
}

template <typename E>
void Register(cfgex::string& setting, const std::string& default_chain, cr::repo::StoredRepo& repo,
              const char* name, const cr::repo::Built& presets, const wchar_t* menu) {
    // Both defaults are set before the manager learns of the repository, so a lookup made after
    // registration finds the presets.
    setting.set_default(default_chain);
    repo.set_default(cr::repo::ToNamedList(presets));
    cr::repo::CriteriaTemplate item;
    item.kind = cr::repo::template_enumerable;
    item.text = menu;
    item.make = [] {
        return std::make_shared<cr::Enumerable>(std::make_shared<ProviderImpl<E>>(), int32_t(0));
    };
    cr::repo::TheMgr()->AddStoredRepo(name, repo, {item});
}

template <typename E> std::vector<E> Order(const sa::Media& media, const char* repo, const std::string& name) {
    auto candidates = MakeCandidates<E>(media);
    // The criterion is built anew from the stored list on each call, so an edited chain takes
    // effect with the next ordering.
    const auto criteria = cr::repo::MgrImpl::GetCriteria(std::string(repo) + "." + name);
    criteria->Apply(candidates);
    std::vector<E> out;
    ProviderImpl<E> value;
    // Apply has changed the list in place, so the result may hold fewer than three providers. The
    // provider is recovered from the text MakeCandidates wrote into the copy, not from the
    // position.
    for (const auto& candidate : candidates) out.push_back(E(value.GetRaw(*candidate).value()));
    return out;
}

class ProviderInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage != 20) return;
        RegisterAudioDecoderRepo();
        RegisterVideoDownloaderRepo();
    }
};
service_factory_single_t<ProviderInit> g_provider_init;

} // namespace

cr::repo::Built AudioPresets() {
    return Presets<Audio>({audio_ffmpeg, audio_tam_deridod, audio_tamberlyne});
}

cr::repo::Built VideoPresets() {
    return Presets<Video>({video_tam_deridod, video_tamberlyne, video_s2_splitter});
}

void RegisterAudioDecoderRepo() {
    Register<Audio>(settings::audio_decoder, "tam_deridod | tam_deridod > ffmpeg > tamberlyne", audio_decoder_repo,
                    kAudioDecoderRepo, AudioPresets(), L"decoder");
}

void RegisterVideoDownloaderRepo() {
    Register<Video>(settings::video_downloader, "tam_deridod | tam_deridod > S2 Splitter > tamberlyne",
                    video_downloader_repo, kVideoDownloaderRepo, VideoPresets(), L"downloader");
}

template <typename E> cr::MediaList MakeCandidates(const sa::Media& media) {
    cr::MediaList out;
    for (int p = 0; p < 3; ++p) {
        // Set works on the copy, which leaves the caller's media without a provider text.
        auto copy = std::make_shared<sa::Media>(media);
        copy->props.Set(ProviderTraits<E>::kName, TextOf(E(p)));
        out.push_back(std::move(copy));
    }
    return out;
}
// The template body lives in this source file, so test_sets.cpp can link only against the
// instantiations named here; a further provider enum needs its own line.
template cr::MediaList MakeCandidates<Audio>(const sa::Media& media);
template cr::MediaList MakeCandidates<Video>(const sa::Media& media);

std::vector<Audio> OrderAudioDecoders(const sa::Media& media, const std::string& name) {
    return Order<Audio>(media, kAudioDecoderRepo, name);
}

std::vector<Video> OrderVideoDownloaders(const sa::Media& media, const std::string& name) {
    return Order<Video>(media, kVideoDownloaderRepo, name);
}

} // namespace provider
