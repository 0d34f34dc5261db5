// The optional object that dialogs decorate themselves with, and items of
// service pointer lists.
#include <gtest/gtest.h>

#include "foundation/zcl/containers/list.h"
#include "platform/system/main_loop.h"
#include "sdk/service/core_api.h"
#include "sdk/service/service.h"
#include "sdk/testing/test_core_api.h"

namespace {

// An interface made for these tests; id tells which object a pointer ended up with.
class marker : public service_base {
    TAM_SERVICE_INTERFACE(marker, service_base,
                          {0x0F1B5C3A, 0x2D44, 0x4E1B, {0x8A, 0x70, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}})
public:
    virtual int id() = 0;
};

class numbered_marker : public marker {
public:
    explicit numbered_marker(int n) : m_n(n) {}
    int id() override { return m_n; }

private:
    int m_n;
};

// A service whose created object carries the source's number, so a test can tell which source was
// asked. It offers no hooks.
class object_source : public optional_object_service {
public:
    explicit object_source(int n) : m_n(n) {}
    service_ptr create_hooks() override { return {}; }
    service_ptr create_object() override { return new service_impl_t<numbered_marker>(m_n); }

private:
    int m_n;
};

// Heads of two private lists, with one source in the first and two in the second. They are null
// before the factories are constructed and keep the test sources out of the lookup of other tests.
service_factory_base* g_first_source = nullptr;
service_factory_base* g_two_sources = nullptr;
service_factory_single_t<object_source, optional_object_service>
    g_source_a(service_factory_in_list{g_first_source}, 1);
service_factory_single_t<object_source, optional_object_service>
    g_source_b(service_factory_in_list{g_two_sources}, 2);
service_factory_single_t<object_source, optional_object_service>
    g_source_c(service_factory_in_list{g_two_sources}, 3);

// Runs optional_service_object against the given list and reduces the outcome to a number: the
// object's id, 0 for an empty pointer, or -1 for a pointer that was left alone or lacks the marker
// interface.
int object_id(service_factory_base* list, bool available) {
    // Starts non-empty on purpose. A call that did nothing would yield -1, so a result of 0 proves
    // that out was cleared.
    service_ptr out = new service_impl_t<numbered_marker>(-1);
    {
        tam_testing::scoped_test_core_api core(list);
        services_available = available;
        optional_service_object(out);
    }
    // The flag is global, so it is put back before the next call or test.
    services_available = false;
    service_ptr_t<marker> object;
    if (!out.service_query_t(object)) return out.is_valid() ? -1 : 0;
    return object->id();
}

TEST(OptionalServiceObject, ComesFromTheOneServiceOnlyWhileServicesRun) {
    EXPECT_EQ(object_id(g_first_source, true), 1);
    EXPECT_EQ(object_id(g_first_source, false), 0) << "services not started or already stopped";
    EXPECT_EQ(object_id(nullptr, true), 0) << "no service";
    EXPECT_EQ(object_id(g_two_sources, true), 0) << "two services: neither is the one";
}

// Once b is released and the list emptied, out holds the only remaining reference to the second
// marker. Without a reference of its own, the last id call would touch a destroyed object.
TEST(ServiceListGetItem, HandsOutACountedReference) {
    zcl::list_impl_t<service_ptr_t<marker>> list;
    service_ptr_t<marker> a = new service_impl_t<numbered_marker>(10);
    service_ptr_t<marker> b = new service_impl_t<numbered_marker>(20);
    list.add_item(a);
    list.add_item(b);
    service_ptr_t<marker> out;
    service_list_get_item(out, list, 1);
    ASSERT_TRUE(out.is_valid());
    EXPECT_EQ(out->id(), 20);
    b.release();
    list.remove_all();
    EXPECT_EQ(out->id(), 20) << "the item outlives the list";
}

} // namespace
