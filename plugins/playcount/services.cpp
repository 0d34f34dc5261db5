// The services of the play-statistics component.
#include "plugins/playcount/stats_fields.h"
#include "plugins/playcount/stats_index.h"
#include "sdk/service/component.h"

namespace {

// Stage 10 comes before the configuration is read and before anything can
// ask for a record.
class index_registration : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 10) playcount::init_my_index();
    }
};

service_factory_single_t<index_registration> g_index_registration;
service_factory_single_t<playcount::stats_field_provider> g_stats_fields;

} // namespace
