// The core's index of every registered service: class GUID to the factories
// of that class, in an order shuffled once per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sdk/service/core_api.h"
#include "sdk/service/service.h"

// Written only on the main thread: built once after all components have
// loaded, before any service starts, and cleared after all of them have
// stopped. In between it is read-only and read from any thread without a lock.
class service_class_index {
public:
    // The index behind the core API object.
    static service_class_index& program();

    // Groups the factories of the joined list (from head, following each
    // factory's next link) by class and shuffles every class with a Mersenne
    // Twister seeded with seed; seed 0 takes the time-stamp counter, so the
    // order differs from run to run. Writes "Total: <n> services, <m>
    // classes" to the crash log. Replaces what the index held.
    void build(service_factory_base* head, uint32_t seed = 0);
    // Forgets every class; later lookups find nothing.
    void clear();

    // The class's handle, null when nothing of that class is registered.
    service_class_ref find(const GUID& guid) const;
    // Number of services of a class; 0 for a null handle.
    static std::size_t count(service_class_ref cls);
    // Creates the n-th service of the class into out; false, out untouched,
    // for a null handle or n not below the count.
    static bool create(service_ptr& out, service_class_ref cls, std::size_t n);

    std::size_t class_count() const { return m_classes.size(); }

private:
    // Buckets by the GUID's first word; equality compares all 16 bytes.
    struct first_word_hash {
        std::size_t operator()(const GUID& guid) const noexcept { return guid.Data1; }
    };
    using factory_list = std::vector<service_factory_base*>;

    // Node-based, so a handle (the address of a class's list) stays valid
    // while other classes are added.
    std::unordered_map<GUID, factory_list, first_word_hash> m_classes;
};
