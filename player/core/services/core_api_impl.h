// The core API object: the service registry and the program facts every
// module asks about, and the core's own component client.
#pragma once

#include <atomic>
#include <thread>

#include "sdk/service/core_api.h"

class service_class_index;

// The thread that loaded the program. The program's record is made during
// static initialisation and never changes afterwards.
class main_thread_record {
public:
    static main_thread_record& program();

    void record_current() noexcept;
    // True on the recorded thread, and on any thread while none is recorded.
    bool is_current() const noexcept;

private:
    std::atomic<bool> m_recorded{false};
    std::atomic<std::thread::id> m_id{};
};

// The facts that start-up owns and the core API object reports. Read from any
// thread.
class core_program_state {
public:
    virtual core_window_handle main_window() const = 0;
    virtual bool shutting_down() const = 0;
    // UTF-8; valid for the rest of the run once start-up has chosen it.
    virtual const char* profile_path() const = 0;
    virtual bool initializing() const = 0;
    virtual bool portable_mode() const = 0;
    virtual bool quiet_mode() const = 0;

protected:
    ~core_program_state() = default;
};

// The same table for the core's own instance and for the one made for each
// component. Every operation may be called from any thread.
class core_api_impl final : public core_api_interface {
public:
    // Answers from the program's class index, main-thread record and state.
    core_api_impl();
    core_api_impl(service_class_index& index, const main_thread_record& main_thread,
                  const core_program_state& state);

    // The core's own instance; g_core_api points here once the component
    // manager has built the class index.
    static core_api_impl& program();

    service_class_ref find_service_class(const GUID& guid) override;
    bool create_service(service_ptr& out, service_class_ref cls, std::size_t n) override;
    std::size_t count_services(service_class_ref cls) override;
    core_window_handle get_main_window() override;
    bool assert_main_thread() override;
    bool is_main_thread() override;
    bool is_shutting_down() override;
    const char* get_profile_path() override;
    bool is_initializing() override;
    bool is_portable_mode() override;
    bool is_quiet_mode() override;
    int get_api_version() override;
    uint64_t reserved_12() override;
    void reserved_13() override;
    void reserved_14() override;
    void reserved_15() override;
    void reserved_16() override;
    bool reserved_17() override;

private:
    service_class_index& m_index;
    const main_thread_record& m_main_thread;
    const core_program_state& m_state;
};

// The core's own component client, registered as "Core".
class core_component_client final : public component_client {
public:
    static core_component_client& program();

    int get_version() override;
    service_factory_base* get_service_list() override;
    void write_config(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override;
    void read_config(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort) override;
    void set_library_path(const char* path, const char* name) override;
    void services_init(bool val) override;
    bool is_debug() override;
};
