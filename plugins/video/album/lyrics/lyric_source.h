// Video subtitles offered as timed lyrics to an outside lyrics component:
// the plug-in's own items list their subtitle tracks through the site
// analysis (filtered and ordered by a "Lyrics3" preset), other tracks may
// first be matched to a captioned video by a site search; the chosen track
// is downloaded and handed over as LRC text.
//
// Threads: the component calls prepare, search and load on its worker
// threads, possibly at once on one source; the two texts of the last
// preparation are guarded by a lock. The settings dialog runs on the main
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "plugins/video/sdk/lyrics/lyric_source_base.h"

namespace sa {
class SiteAnalysis;
}

namespace zu::lyrics {

inline constexpr GUID kLyricSourceId{
    0x8EDBF85B, 0xCF70, 0x4A81, {0x8E, 0xF6, 0xE4, 0x81, 0x68, 0x7A, 0xDE, 0x25}};

// The settings dialog a source owns; the window module makes it.
class SettingsDialog {
public:
    virtual ~SettingsDialog() = default;
    // Brings an open window forward, else opens one owned by parent.
    virtual void Show(platform::window_handle parent) = 0;
};
using SettingsDialogFactory = std::function<std::unique_ptr<SettingsDialog>()>;
// Set once by the window module at load; without one a source shows nothing.
void SetSettingsDialogFactory(SettingsDialogFactory factory);

// The help page on the data-API key's limits, and the warning of a search
// skipped for lack of a key.
std::string LimitationsPage();
std::string MissingKeyText();

class LyricSource : public ::lyrics::lyric_source_base {
public:
    // service: the site analysis to use; the registered one when null.
    explicit LyricSource(sa::SiteAnalysis* service = nullptr);
    ~LyricSource();

    void get_name(std::string& out) override;
    GUID get_guid() override;
    bool prepare_search(const ::lyrics::search_record& record, service_ptr unused) override;
    bool search(const ::lyrics::search_record& record, service_ptr unused,
                service_ptr_t<::lyrics::result_sink> sink) override;
    bool load(service_ptr_t<::lyrics::lyric_container> container, service_ptr unused,
              int32_t handed) override;
    bool has_config() override { return true; }
    void show_config(platform::window_handle parent) override;
    void on_service(service_ptr object) override { object.release(); }

    // The texts of the last preparation (tests read them).
    std::string ItemUrl();
    std::string ExternalQuery();

private:
    sa::SiteAnalysis* m_service;
    std::mutex m_lock; // guards m_itemUrl, m_externalQuery
    std::string m_itemUrl;
    std::u16string m_externalQuery;
    std::unique_ptr<SettingsDialog> m_dialog; // main thread
};

// The temporary file of a load is made with this prefix.
inline constexpr const char* kTempPrefix = "WEXOZU_subs_";
// Tests draw the temporary names of loads from a generator seeded with seed
// (none: a fresh seed from the random device per load).
void SetTempSeedForTest(std::optional<uint32_t> seed);

} // namespace zu::lyrics
