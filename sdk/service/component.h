// What a component (a plug-in library "tam_*.so") presents to the core: its
// version information service and the entry export through which the core
// hands it the core API object and receives its component_client.
//
// A plug-in writes, once, in one of its source files:
//     TAM_COMPONENT_ENTRY()
//     TAM_DECLARE_COMPONENT_VERSION("My component", "1.0", "About text")
#pragma once

#include <cstdint>
#include <string>

#include "foundation/zcl/stringLite.h"
#include "sdk/service/core_api.h"
#include "sdk/service/service.h"

// Names and versions of components, one service per component.
class componentversion : public service_base {
    TAM_SERVICE_INTERFACE(componentversion, service_base,
                          {0x10BB3EBD, 0xDDF7, 0x4975, {0xA3, 0xCC, 0x23, 0x08, 0x48, 0x29, 0x45, 0x3E}})
public:
    // 3. The component's file name without folder.
    virtual void get_file_name(zcl::string_base& out) = 0;
    // 4. The display name.
    virtual void get_component_name(zcl::string_base& out) = 0;
    // 5. The version text.
    virtual void get_component_version(zcl::string_base& out) = 0;
    // 6. Free text for the about box; may be empty.
    virtual void get_about_message(zcl::string_base& out) = 0;
};

// The name of the entry export and its type: (the component's own core API
// instance, the module handle from dlopen) -> the component's client or null.
#define TAM_COMPONENT_ENTRY_NAME "tamberlyne_get_interface"
using tamberlyne_get_interface_t = component_client* (*)(core_api_interface* api, void* module);

// The component_client of a plug-in module. One per module; its operations
// are called by the core on the main thread.
class module_component_client final : public component_client {
public:
    explicit module_component_client(bool debug_build) : m_debug(debug_build) {}

    int get_version() override;
    service_factory_base* get_service_list() override;
    // The module keeps no legacy configuration variables yet: nothing is
    // written and a stored stream is left unread.
    void write_config(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override;
    void read_config(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort) override;
    void set_library_path(const char* path, const char* name) override;
    void services_init(bool val) override;
    bool is_debug() override;

    // Where the core loaded this module from, and the name it goes by; empty
    // until the core has told it.
    static const std::string& library_path();
    static const std::string& library_name();

private:
    bool m_debug;
};

// The one client of this module and what the entry export does with the
// core's pointer.
module_component_client& module_component_client_get(bool debug_build);
component_client* module_component_entry(core_api_interface* api, bool debug_build);

#ifdef NDEBUG
#define TAM_COMPONENT_IS_DEBUG false
#else
#define TAM_COMPONENT_IS_DEBUG true
#endif

// Defines the entry export of a plug-in.
#define TAM_COMPONENT_ENTRY()                                                                                \
    extern "C" __attribute__((visibility("default"))) component_client* tamberlyne_get_interface(            \
        core_api_interface* api, void* /*module*/) {                                                         \
        return module_component_entry(api, TAM_COMPONENT_IS_DEBUG);                                          \
    }

// A componentversion service answering fixed texts; the file name is the
// loaded library's.
class componentversion_impl_simple : public componentversion {
public:
    componentversion_impl_simple(const char* name, const char* version, const char* about)
        : m_name(name), m_version(version), m_about(about) {}
    void get_file_name(zcl::string_base& out) override;
    void get_component_name(zcl::string_base& out) override { out.set_bounded(m_name); }
    void get_component_version(zcl::string_base& out) override { out.set_bounded(m_version); }
    void get_about_message(zcl::string_base& out) override { out.set_bounded(m_about); }

private:
    const char* m_name;
    const char* m_version;
    const char* m_about;
};

#define TAM_DECLARE_COMPONENT_VERSION(NAME, VERSION, ABOUT)                                                  \
    namespace {                                                                                              \
    service_factory_single_t<componentversion_impl_simple> g_componentversion_factory(NAME, VERSION, ABOUT); \
    }

// Asked once at start-up, after every component has loaded: false means the
// installation is damaged and the program must not run.
class component_installation_validator : public service_base {
    TAM_SERVICE_INTERFACE(component_installation_validator, service_base,
                          {0x0639283E, 0x3004, 0x4E5C, {0xB1, 0xB3, 0x6D, 0xFF, 0x08, 0xA7, 0x92, 0x84}})
public:
    // 3. Main thread.
    virtual bool is_installed_correctly() = 0;
};

// Told about the stages of start-up: 10 services initialised, 20
// configuration read, 30 media library loading, 40 media library
// initialised, 50 and 60 main window created and shown.
class init_stage_callback : public service_base {
    TAM_SERVICE_INTERFACE(init_stage_callback, service_base,
                          {0xAF51C159, 0x6326, 0x4DA5, {0x90, 0xB0, 0xF1, 0x1F, 0x99, 0x64, 0xCC, 0x2E}})
public:
    // 3. Main thread, except stage 40, which comes from the media library's
    // start on its own thread.
    virtual void on_init_stage(uint32_t stage) = 0;
};

// The program's name and version. One object for the process.
class program_version_info : public service_base {
    TAM_SERVICE_INTERFACE(program_version_info, service_base,
                          {0x0C36A649, 0x9EA0, 0x4F48, {0xB2, 0x29, 0x0C, 0xB2, 0xAA, 0x9A, 0xB6, 0xF4}})
public:
    // 3. Program name and version, as shown to the user.
    virtual const char* get_full_version() = 0;
    // 4.
    virtual const char* get_program_name() = 0;
    // 5.
    virtual const char* get_version_text() = 0;
};

class program_version_info_v2 : public program_version_info {
    TAM_SERVICE_INTERFACE(program_version_info_v2, program_version_info,
                          {0x273704D7, 0x99BA, 0x4B58, {0xA0, 0x60, 0x82, 0xAB, 0x01, 0xB4, 0x92, 0x25}})
public:
    // 6. Major, minor, patch, build.
    virtual void get_version_numbers(uint32_t out[4]) = 0;
};

// What exception_bridge_test::catches_io_data calls.
class exception_bridge_callback {
public:
    // 0. Runs the caller's code, which may throw.
    virtual void run() = 0;

protected:
    ~exception_bridge_callback() = default;
};

// Lets a component check that exceptions pass between it and the core.
class exception_bridge_test : public service_base {
    TAM_SERVICE_INTERFACE(exception_bridge_test, service_base,
                          {0x6FECC022, 0xCF9D, 0x4026, {0xBE, 0x26, 0x5F, 0xC3, 0x9F, 0xE0, 0x01, 0x15}})
public:
    // 3. Throws tamberlyne_io::exception_io_data with its default text.
    virtual void throw_io_data() = 0;
    // 4. True when callback.run() threw exception_io_data; false when it
    // returned or threw anything else.
    virtual bool catches_io_data(exception_bridge_callback& callback) = 0;
};
