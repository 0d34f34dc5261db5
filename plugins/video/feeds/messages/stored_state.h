// The configuration variables that hold stored messages. Keyless: each is
// kept under its GUID in the component's configuration.
#pragma once

#include <string>

#include "plugins/video/core/cfgex_protobuf.h"
#include "plugins/video/feeds/messages/history_logic.pb.h"
#include "plugins/video/feeds/messages/search_context_menu.pb.h"
#include "plugins/video/feeds/messages/search_integrated.pb.h"
#include "plugins/video/feeds/messages/site_search_ex.pb.h"
#include "plugins/video/feeds/messages/ssc_deridod.pb.h"

namespace stored {

// The analysis-history page's view settings.
extern cfgex::protobuf_t<pb::HistoryLogic> history_logic;
// The "Add titles..." window.
extern cfgex::protobuf_t<pb::SearchIntegrated> search_integrated;
// The search templates of the track context menu.
extern cfgex::protobuf_t<pb::SearchContextMenu> search_context_menu;
// The "Search on Site" page.
extern cfgex::protobuf_t<pb::SiteSearchEx> site_search_ex;
// The windows and locations offered by the search menus.
extern cfgex::protobuf_t<ssc_deridod::PublishedHistory> published_history;
extern cfgex::protobuf_t<ssc_deridod::LocationHistory> location_history;

// The criteria set of the "view" repository that filters the analysis
// cache's media: "view.all" when the view names none.
std::string HistoryView(const pb::HistoryLogic& logic);

} // namespace stored
