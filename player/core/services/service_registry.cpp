/*
 * Maps each class GUID to a shuffled list of its factories and creates services from them by
 * position. build refills the map from the linked factory list; find then yields the address of a
 * class's list as an opaque handle for count and create. Clearing or rebuilding the index
 * invalidates the handles given out earlier.
 */
#include "player/core/services/service_registry.h"

#include <string>
#include <utility>

#include "platform/shared/crash_info.h"
#include "sdk/service/random_generator.h"

service_class_index& service_class_index::program() {
    static service_class_index index;
    return index;
}

void service_class_index::build(service_factory_base* head, uint32_t seed) {
    m_classes.clear();
    std::size_t total = 0;
    for (service_factory_base* factory = head; factory != nullptr; factory = factory->get_next()) {
        m_classes[factory->get_class_guid()].push_back(factory);
        ++total;
    }

    const std::string line =
        "Total: " + std::to_string(total) + " services, " + std::to_string(m_classes.size()) + " classes";
    uPrintCrashInfo_OnEvent(line.c_str(), -1);

    // Nothing may depend on the order within a class: shuffling it on every
    // start makes such a dependency show up early.
    mersenne_twister_state random;
    if (seed == 0)
        mersenne_twister_seed(random);
    else
        mersenne_twister_seed(random, seed);
    for (auto& [guid, factories] : m_classes) {
        const auto n = static_cast<uint32_t>(factories.size());
        // Each position swaps with a drawn one: with n = 3 and j = 0, a draw of 2 exchanges the
        // first and last factories. A class enters the map together with its first factory, so the
        // bound n is at least 1.
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t k = mersenne_twister_draw(random, n);
            std::swap(factories[j], factories[k]);
        }
    }
}

void service_class_index::clear() {
    m_classes.clear();
}

service_class_ref service_class_index::find(const GUID& guid) const {
    const auto found = m_classes.find(guid);
    return found == m_classes.end() ? nullptr : &found->second;
}

std::size_t service_class_index::count(service_class_ref cls) {
    return cls ? static_cast<const factory_list*>(cls)->size() : 0;
}

bool service_class_index::create(service_ptr& out, service_class_ref cls, std::size_t n) {
    if (!cls) return false;
    const auto& factories = *static_cast<const factory_list*>(cls);
    if (n >= factories.size()) return false;
    factories[n]->instance_create(out);
    return true;
}
