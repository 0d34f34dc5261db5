// The registered configuration store: one static object for the process.
#include "player/core/config/config_store.h"

namespace {

// Registered under the store's own class; the object also answers
// configStore2.
service_factory_single_t<config_store_impl, tlyn::configStore> g_config_store_factory;

} // namespace

config_store_impl& config_store_instance() {
    return g_config_store_factory.get_static_instance();
}
