// Feed portions: their hint lists.
#include "plugins/video/feeds/portion.h"

#include <algorithm>
#include <exception>

#include "plugins/video/core/log/log.h"
#include "sdk/metadb/metadb_io.h"

namespace zu::feed {
namespace {

using util::log::Logger;
using util::log::Severity;

void Refused(const std::exception& e) {
    Logger(Severity::warning) << "could not hand the entries' information to the track database: "
                              << e.what();
}

} // namespace

service_ptr_t<metadb_hint_list> NewHintList() {
    service_ptr_t<metadb_io> io;
    if (!std_api_try_get(io)) return {};
    try {
        return io->create_hint_list();
    } catch (const std::exception& e) {
        Refused(e);
        return {};
    }
}

void CommitHints(const std::vector<Portion>& portions) {
    for (const Portion& portion : portions) {
        if (portion.hints.is_empty()) continue;
        try {
            portion.hints->on_done();
        } catch (const std::exception& e) {
            Refused(e);
        }
    }
}

bool AnyEntries(const std::vector<Portion>& portions) {
    return std::any_of(portions.begin(), portions.end(),
                       [](const Portion& p) { return p.handles.get_count() != 0; });
}

} // namespace zu::feed
