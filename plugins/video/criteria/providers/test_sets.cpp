// The provider chain test sets.
#include "plugins/video/criteria/providers/test_sets.h"

#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/providers/chains.h"
#include "plugins/video/criteria/text/editor_texts.h"

namespace sa {

namespace {
// Builds the entries on which a provider chain can be tried: for each usable history record the
// best stream by a quality criterion, multiplied into one candidate per provider.
// CollectHistoryTests copies the media out of the history and gives them a PropertiesProviderImpl
// with its own copy of the record's URL and properties. BuildTestSet then filters each entry,
// takes the front candidate and hands it to MakeCandidates. The overloads without arguments fetch
// the history service and the quality setting and pass them on.
class PropertiesProviderImpl final : public PropertiesProvider {
public:
    PropertiesProviderImpl(std::string url, std::map<Property, std::string> properties)
        : m_url(std::move(url)), m_properties(std::move(properties)) {}
    // A field the record lacks gives nullopt, which keeps it apart from a field stored as an empty
    // string.
    std::optional<std::string> GetProperty(Property field) const override {
        const auto it = m_properties.find(field);
        if (it == m_properties.end()) return std::nullopt;
        return it->second;
    }
    std::string GetUrl() const override { return m_url; }

private:
    std::string m_url;
    std::map<Property, std::string> m_properties;
};
} // namespace

std::shared_ptr<PropertiesProvider> MakePropertiesProvider(const std::string& url,
                                                           const std::map<Property, std::string>& properties) {
    return std::make_shared<PropertiesProviderImpl>(url, properties);
}

} // namespace sa

namespace cr {

std::vector<TestEntry> CollectHistoryTests(history::History& history) {
    const auto records = history.GetAll();
    std::vector<TestEntry> entries;
    // Walks backwards because the records are held oldest first.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        // One provider per record, shared by the copies of all its media.
        const auto provider = sa::MakePropertiesProvider(it->info.GetKeyUrl(), it->properties);
        TestEntry entry{history::EntryTitle(*it), {}};
        for (const auto& media : it->media) {
            // The cache shares its media with every reader: give the
            // provider to a copy.
            auto copy = std::make_shared<sa::Media>(*media);
            copy->provider = provider;
            entry.candidates.push_back(std::move(copy));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace cr

namespace provider {

namespace {

template <typename E>
std::vector<cr::TestEntry> BuildTestSet(history::History& history, const std::string& quality) {
    auto entries = cr::CollectHistoryTests(history);
    if (entries.empty()) throw std::runtime_error(util::Tr(437, "There are no tracks in analysis cache"));
    // Looked up after the check for an empty cache, so an empty cache is reported ahead of an
    // unknown quality name.
    const auto criteria = cr::repo::MgrImpl::GetCriteria(quality);
    std::vector<cr::TestEntry> out;
    for (auto& entry : entries) {
        // Apply reorders and shrinks the entry's own list, so front() below is the best match. A
        // record with no match is skipped; it becomes an error only if no record is left.
        criteria->Apply(entry.candidates);
        if (entry.candidates.empty()) continue;
        const auto& best = *entry.candidates.front();
        out.push_back({entry.label + " - " + cr::mdesc::MediaSummary().Describe(best, false, ", "),
                       MakeCandidates<E>(best)});
    }
    if (out.empty()) throw std::logic_error(util::Tr(511, "no streams matched quality settings"));
    return out;
}

// The caller owns the holder, which keeps the service pointer alive for as long as the returned
// reference is in use.
history::History& TheHistory(service_ptr_t<history::History>& holder) {
    holder = std_api_get<history::History>();
    return *holder;
}

} // namespace

std::vector<cr::TestEntry> AudioDecoderTestSet(history::History& history, const std::string& quality) {
    // A quality of "Opus 128kbps" becomes the full name "Audio Quality.Opus 128kbps". That
    // repository is registered at stage 30, so the test sets can be built only after it.
    return BuildTestSet<Audio>(history, "Audio Quality." + quality);
}

std::vector<cr::TestEntry> VideoDownloaderTestSet(history::History& history, const std::string& quality) {
    return BuildTestSet<Video>(history, "Video Quality." + quality);
}

std::vector<cr::TestEntry> AudioDecoderTestSet() {
    service_ptr_t<history::History> holder;
    return AudioDecoderTestSet(TheHistory(holder), settings::audio_quality_playback.get());
}

std::vector<cr::TestEntry> VideoDownloaderTestSet() {
    service_ptr_t<history::History> holder;
    return VideoDownloaderTestSet(TheHistory(holder), settings::video_quality.get());
}

} // namespace provider
