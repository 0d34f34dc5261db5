// The provider chains: the repositories "Audio Decoder" and "Video
// Downloader" with their fifteen presets each, the settings that name the
// chain in use, the ordering the video input asks for before it opens an
// item, and the presenters of a candidate's provider.
#pragma once

#include <vector>

#include "plugins/video/criteria/repo/builtins.h"

#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/provider.h"
#include "plugins/video/criteria/repo/store.h"

namespace provider {

extern cr::repo::StoredRepo audio_decoder_repo;
extern cr::repo::StoredRepo video_downloader_repo;

inline constexpr const char* kAudioDecoderRepo = "Audio Decoder";
inline constexpr const char* kVideoDownloaderRepo = "Video Downloader";

// Stage 20: the settings' and the repositories' defaults, then the
// registration.
void RegisterAudioDecoderRepo();
void RegisterVideoDownloaderRepo();

// The presets: label and chain, in stored order.
cr::repo::Built AudioPresets();
cr::repo::Built VideoPresets();

// Three copies of media, one per provider 0, 1, 2, each with its provider
// text under the value's name.
template <typename E> cr::MediaList MakeCandidates(const sa::Media& media);

// The providers to try, first first: the chain name's criterion of the
// repository applied to the three candidates. std::out_of_range
// "not found: " + name for a chain the repository lacks.
std::vector<Audio> OrderAudioDecoders(const sa::Media& media, const std::string& name);
std::vector<Video> OrderVideoDownloaders(const sa::Media& media, const std::string& name);

// Shows a candidate's provider text (empty without one).
template <typename E> class ProviderPresenter : public cr::mdesc::Description {
public:
    std::shared_ptr<Description> Clone() const override { return std::make_shared<ProviderPresenter<E>>(); }
    void Fit(const cr::MediaList&) override {}
    std::string Describe(const sa::Media& media, bool, const std::string&) const override {
        return ctx::GetStringOr(media.props, ProviderTraits<E>::kName, "");
    }
    void SetFallback(std::function<std::string(const sa::Media&)>) override {}
};

} // namespace provider
