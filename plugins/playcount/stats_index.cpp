#include "plugins/playcount/stats_index.h"

#include <exception>
#include <string>

#include "plugins/playcount/stats_keys.h"
#include "sdk/ui/popup_message.h"

namespace playcount {

void init_my_index() {
    if (const mapping_row* row = find_mapping(playcount_index_id)) set_active_mapping(row->create());
    const service_ptr_t<metadb_index_manager> manager = std_api_get<metadb_index_manager>();
    try {
        manager->add(active_mapping(), playcount_index_id, playcount_retention);
    } catch (const std::exception& e) {
        manager->remove(playcount_index_id);
        const std::string text = std::string("Initialization of playback statistics failed: ") + e.what();
        tlyn::postToMainThread(
            [text] { popup_message_show(text.c_str(), "Information", popup_icon::information); });
    }
}

} // namespace playcount
