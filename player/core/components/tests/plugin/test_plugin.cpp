// A plug-in built by the tests in several variants (compile definitions):
//   TEST_PLUGIN_VERSION=n   reports API version n
//   TEST_PLUGIN_NULL        the entry returns no client
//   TEST_PLUGIN_NO_VERSION  registers no componentversion service
//   TEST_PLUGIN_RG_SCANNER  registers a ReplayGain scanner entry (obsolete)
#include "player/core/components/tests/plugin/test_plugin_service.h"
#include "sdk/service/component.h"

namespace {

class test_service : public test_plugin_service {
public:
    // A test can compare against this constant; it depends on no state of the core.
    int answer() override { return 42; }
    bool services_started() override { return services_available.load(); }
    // The search goes by class_guid through the plug-in's own enumeration, so it counts each
    // service registered under that GUID, including those of other loaded modules.
    std::size_t count_own_class() override { return service_class_enum(class_guid).count(); }
};

service_factory_single_t<test_service> g_test_service_factory;

#ifndef TEST_PLUGIN_NO_VERSION
TAM_DECLARE_COMPONENT_VERSION("Test plug-in", "1.0", "")
#endif

#ifdef TEST_PLUGIN_RG_SCANNER
class replaygain_scanner_entry : public service_base {
    TAM_SERVICE_INTERFACE(replaygain_scanner_entry, service_base,
                          {0x278380F3, 0x6FC0, 0x4176, {0x8A, 0x98, 0x1F, 0x66, 0x3A, 0x94, 0x79, 0xC5}})
};
// Adds nothing of its own; it is the obsolete class GUID inherited from the base that makes this
// entry recognisable.
class scanner : public replaygain_scanner_entry {};
service_factory_single_t<scanner> g_scanner_factory;
#endif

} // namespace

#if defined(TEST_PLUGIN_VERSION) || defined(TEST_PLUGIN_NULL)

namespace {

// The module's client with another API version.
class versioned_client final : public component_client {
public:
    // Only a reference is kept, so the inner client must outlive this wrapper.
    explicit versioned_client(component_client& inner) : m_inner(inner) {}
#ifdef TEST_PLUGIN_VERSION
    // The one answer this variant replaces; the service list, configuration and start calls still
    // reach the real client.
    int get_version() override {
        return TEST_PLUGIN_VERSION;
    }
#else
    int get_version() override {
        return m_inner.get_version();
    }
#endif
    service_factory_base* get_service_list() override {
        return m_inner.get_service_list();
    }
    void write_config(tamberlyne_io::stream_writer* s, tamberlyne_io::abort_callback& a) override {
        m_inner.write_config(s, a);
    }
    void read_config(tamberlyne_io::stream_reader* s, tamberlyne_io::abort_callback& a) override {
        m_inner.read_config(s, a);
    }
    void set_library_path(const char* path, const char* name) override {
        m_inner.set_library_path(path, name);
    }
    void services_init(bool val) override {
        m_inner.services_init(val);
    }
    // Answered here without asking the inner client, so both wrapper variants report a non-debug
    // build.
    bool is_debug() override {
        return false;
    }

private:
    component_client& m_inner;
};

} // namespace

// C linkage and default visibility keep the exported name plain, so that it can be looked up by
// name in the loaded module.
extern "C" __attribute__((visibility("default"))) component_client*
tamberlyne_get_interface(core_api_interface* api, void*) {
    // Runs in the null variant too, so the module has already received the API object when the
    // entry returns no client.
    component_client* inner = module_component_entry(api, false);
#ifdef TEST_PLUGIN_NULL
    (void)inner;
    return nullptr;
#else
    // A function-local static is built on the first call and stays bound to the inner client of
    // that call; later calls return the same wrapper.
    static versioned_client client(*inner);
    return &client;
#endif
}

#else

TAM_COMPONENT_ENTRY()

#endif
