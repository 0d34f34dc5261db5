// A site search with the two post-processing options its results carry:
// track numbers and the meta tags of the playlist they come from. And the
// integrated search, which sends its results into a playlist. Main thread.
#pragma once

#include "plugins/video/feeds/messages/search_integrated.pb.h"
#include "plugins/video/feeds/messages/site_search_ex.pb.h"
#include "plugins/video/search/site_search.h"

namespace ss {

class SiteSearchEx : public SiteSearch {
public:
    // Binds to message (which must outlive this), creating its site search.
    explicit SiteSearchEx(pb::SiteSearchEx& message);

    void Describe(std::string& text, bool plain) override;
    // "Postprocess" (first_id, first_id + 1), then the site search's menu.
    uint32_t BuildMenu(OptionMenu& menu, uint32_t first_id, bool inline_lists) override;
    bool Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) override;
    // "tracknum" and "plmeta" (= "1", replacing a value in place), then the
    // site search's parameters and URL.
    virtual void MakeItems(util::Url& url, util::QueryParams& params);

private:
    pb::SiteSearchEx& m_ex;
};

// The two options on a URL entered instead of a search text, under the
// names the feed loader maps back.
void AddPostprocessParams(util::QueryParams& params, const pb::SiteSearchEx& message);

class SearchIntegrated : public SiteSearchEx {
public:
    explicit SearchIntegrated(pb::SearchIntegrated& message);

    void Describe(std::string& text, bool plain) override;
    // "Destination" (with the "specific playlist" submenu), stacked under
    // "Postprocess", then the base's columns.
    uint32_t BuildMenu(OptionMenu& menu, uint32_t first_id, bool inline_lists) override;
    bool Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) override;
    // "skip_next" first, then the base's parameters.
    void MakeItems(util::Url& url, util::QueryParams& params) override;

private:
    std::vector<std::string> PlaylistNames() const;

    pb::SearchIntegrated& m_integrated;
};

} // namespace ss
