// The providers that open an item: the audio decoders and the video
// downloaders, their text forms, and the named values "audio.decoder" and
// "video.downloader" that tell which provider a candidate stands for.
#pragma once

#include <iosfwd>
#include <span>

#include "plugins/video/criteria/values/value.h"

namespace provider {

enum Audio : int { audio_tam_deridod = 0, audio_tamberlyne = 1, audio_ffmpeg = 2 };
enum Video : int { video_tam_deridod = 0, video_tamberlyne = 1, video_s2_splitter = 2 };

std::span<const char* const> AudioTexts();
std::span<const char* const> VideoTexts();

// Writing gives the text form (failbit for another number); reading takes
// the rest of the line, lower-cased with spaces as "_".
std::ostream& operator<<(std::ostream& out, Audio value);
std::istream& operator>>(std::istream& in, Audio& value);
std::ostream& operator<<(std::ostream& out, Video value);
std::istream& operator>>(std::istream& in, Video& value);

template <typename E> struct ProviderTraits;
template <> struct ProviderTraits<Audio> {
    static constexpr const char* kName = "audio.decoder";
    static std::span<const char* const> Texts() { return AudioTexts(); }
};
template <> struct ProviderTraits<Video> {
    static constexpr const char* kName = "video.downloader";
    static std::span<const char* const> Texts() { return VideoTexts(); }
};

// The candidate's text property under the value's name, read as E; an
// unreadable text is no value.
template <typename E> class ProviderImpl : public cr::value::EnumImplT<ProviderImpl<E>, E> {
public:
    static constexpr const char* kMapping = ProviderTraits<E>::kName;
    static std::span<const char* const> Texts() { return ProviderTraits<E>::Texts(); }
    static std::shared_ptr<cr::value::Enum> FromJson(const util::json::Object&) {
        return std::make_shared<ProviderImpl<E>>();
    }
    std::optional<int> GetRaw(const sa::Media& media) const override {
        const auto text = ctx::GetProperty(media.props, kMapping);
        if (!text) return std::nullopt;
        try {
            return this->ValueOf(*text);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::string Name() const override { return kMapping; }
};

} // namespace provider
