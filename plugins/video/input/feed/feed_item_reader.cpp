// Tells the auto-updated playlists which playlist items stand for a site
// playlist, and their titles. The item records live on this floor, the
// storages below it; this installs the reader there when the module loads.
#include <optional>
#include <string>

#include "foundation/zcl/stringLite.h"
#include "plugins/video/feeds/auto/storage.h"
#include "plugins/video/tasks/item_info.h"
#include "sdk/titleformat/titleformat.h"

namespace zu::feed {
namespace {

class FeedItemReaderImpl final : public auto_feed::FeedItemReader {
public:
    std::optional<std::string> FeedUrl(const metadb_handle_ptr& item) override {
        if (item.is_empty()) return std::nullopt;
        const ItemInfo info = ItemInfo::FromOldUrl(item->get_location().get_path());
        if (!info.valid() || info.BareScheme().first != "playlist") return std::nullopt;
        return "zu+" + info.GetKeyUrl();
    }
    // The script is compiled on first use, which may come before the
    // start-up pass: items added while the player starts get their title too.
    std::optional<std::string> Title(const metadb_handle_ptr& item) override {
        if (item.is_empty()) return std::nullopt;
        if (m_script.is_empty()) {
            service_ptr_t<titleformat_compiler> compiler;
            if (!std_api_try_get(compiler) || !compiler->compile(m_script, "%title%")) return std::nullopt;
        }
        zcl::stringLite out;
        item->format_title(nullptr, out, m_script.get_ptr(), nullptr);
        return std::string(out.c_str());
    }

private:
    service_ptr_t<titleformat_object> m_script; // main thread
};

FeedItemReaderImpl g_reader;
const bool g_installed = (auto_feed::SetFeedItemReader(&g_reader), true);

} // namespace
} // namespace zu::feed
