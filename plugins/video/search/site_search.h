// A site search: the chosen kind with its options, turned into a search
// item URL. The kind table, the "ssc" text of a kind's settings and the page
// size read back from an item URL live here too.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "plugins/video/core/text/url.h"
#include "plugins/video/feeds/messages/site_search.pb.h"
#include "plugins/video/search/config.h"

namespace ss {

inline constexpr int kKindCount = 7;

// The primary name of a kind (the item URL's host and the menu text); empty
// for an id outside the table.
std::string KindName(int kind);
// The kind whose name (primary or not) is exactly host; none otherwise.
std::optional<int> KindOfName(const std::string& host);

// The "ssc" text of serialized settings and back; DecodeOptions gives none
// for text that is not valid.
std::string EncodeOptions(const std::string& bytes);
std::optional<std::string> DecodeOptions(const std::string& text);

// The number of results one page of a search item URL holds: 20 for the web
// kind, else the kind's limit (50 unless "ssc" sets it); 0 for an unknown
// host or an "ssc" that does not decode or parse. Any thread.
int SourcePageSize(const util::Url& url);
int SourcePageSize(const std::string& url);

// The editor of a kind bound to its sub-message (created when absent).
ConfigPtr MakeConfig(pb::SiteSearch& search, int kind);

class SiteSearch {
public:
    // Binds to message, which must outlive this object; a kind outside the
    // table is replaced by the mixed kind.
    explicit SiteSearch(pb::SiteSearch& message);
    virtual ~SiteSearch() = default;

    // The kind's name and, after ": ", its editor's description.
    virtual void Describe(std::string& text, bool plain);
    std::map<std::string, std::string> ExtraProperties() { return Editor().ExtraProperties(); }
    // "Provider" (kinds and "Reset", ids first_id..first_id+7), then the
    // editor's columns from first_id+8; returns the next free id.
    virtual uint32_t BuildMenu(OptionMenu& menu, uint32_t first_id, bool inline_lists);
    virtual bool Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists);
    // Sets url to "search://<kind>?<params>" with the kind's settings added
    // to params as "ssc" (and "tf" for the web kind when due).
    void MakeItems(util::Url& url, util::QueryParams& params) const;

    int kind() const { return static_cast<int>(m_message.kind()); }
    pb::SiteSearch& message() { return m_message; }

protected:
    void SetKind(int kind);
    // The current kind's editor, made (and its message marked present) when
    // there is none.
    Config& Editor();

    pb::SiteSearch& m_message;
    ConfigPtr m_config; // null after a reset until next needed
};

} // namespace ss
