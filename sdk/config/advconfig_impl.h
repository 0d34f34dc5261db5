// Advanced-settings entries whose values live in the configuration store
// under their dotted key: the checkbox (stored as the integer 0 or 1), the
// text, and the number (stored as an integer, shown as text).
//
// Declare one as a global of the module:
//     advconfig_checkbox_factory g_entry("Label", "component.key", entryGuid,
//                                        parentGuid, 0.0, false);
// The global is at once the single-instance service factory of the entry (so
// the settings tree finds it), a configuration variable under the entry's
// GUID (so legacy data reaches it) and the entry itself. Entries hold no
// value of their own: every read asks the store, so a change made elsewhere
// is seen at once, and they may be used from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/config/advconfig.h"
#include "sdk/config/cfg_var.h"

namespace tamberlyne_io {
class stream_reader;
class abort_callback;
} // namespace tamberlyne_io

// What every entry of this file knows of itself.
struct advconfig_entry_info {
    const char* label;
    const char* key;
    GUID guid;
    GUID parent;
    double priority;
    uint32_t prefs_flags; // advconfig_checkbox_item_v2::get_preferences_flags
};

// The identity every entry of this file keeps, over the interface it
// implements; the entry's value lives under key() in the configuration store.
template <typename Interface> class advconfig_entry_identity : public Interface {
public:
    void get_name(zcl::string_base& out) override { out.set_bounded(m_label.c_str()); }
    GUID get_guid() override { return m_guid; }
    GUID get_parent() override { return m_parent; }
    double get_sort_priority() override { return m_priority; }
    uint32_t get_preferences_flags() override { return m_prefs_flags; }

protected:
    explicit advconfig_entry_identity(const advconfig_entry_info& info)
        : m_label(info.label), m_key(info.key), m_guid(info.guid), m_parent(info.parent),
          m_priority(info.priority), m_prefs_flags(info.prefs_flags) {}

    const char* key() const noexcept { return m_key.c_str(); }

private:
    const std::string m_label;
    const std::string m_key;
    const GUID m_guid;
    const GUID m_parent;
    const double m_priority;
    const uint32_t m_prefs_flags;
};

class advconfig_entry_checkbox : public advconfig_entry_identity<advconfig_checkbox_item_v2> {
public:
    advconfig_entry_checkbox(const advconfig_entry_info& info, bool default_state, bool radio = false);

    // Deletes the stored value: the default applies again.
    void reset() override;
    // Any non-zero stored number is true.
    bool get_state() override;
    void set_state(bool state) override;
    bool is_radio() override { return m_radio; }
    bool get_default_state() override { return m_default; }

    // Legacy data: one byte, non-zero is true; an empty record changes
    // nothing.
    void import_legacy(tamberlyne_io::stream_reader* stream, std::size_t size,
                       tamberlyne_io::abort_callback& abort);

private:
    const bool m_default;
    const bool m_radio;
};

class advconfig_entry_string : public advconfig_entry_identity<advconfig_string_item_v2> {
public:
    advconfig_entry_string(const advconfig_entry_info& info, const char* default_text, uint32_t flags = 0);

    // Deletes the stored text: the default applies again.
    void reset() override;
    void get_state(zcl::string_base& out) override;
    // A counted text ends at an embedded NUL.
    void set_state(const char* text, std::size_t length = SIZE_MAX) override;
    uint32_t get_flags() override { return m_flags; }
    void get_default_state(zcl::string_base& out) override;
    // Any text is acceptable as it is.
    void validate(const char* text, zcl::string_base& out) override;

    // Legacy data: the record's bytes as text.
    void import_legacy(tamberlyne_io::stream_reader* stream, std::size_t size,
                       tamberlyne_io::abort_callback& abort);

private:
    const std::string m_default;
    const uint32_t m_flags;
};

// A whole number, edited as text (the numeric flags tell the tree so). An
// entry made with a range clamps every value written into it and every value
// read from the store.
class advconfig_entry_integer : public advconfig_entry_identity<advconfig_string_item_v2> {
public:
    advconfig_entry_integer(const advconfig_entry_info& info, int64_t default_value,
                            int64_t minimum = INT64_MIN, int64_t maximum = INT64_MAX);

    void reset() override;
    void get_state(zcl::string_base& out) override;
    // Text that is not a whole number in range changes nothing.
    void set_state(const char* text, std::size_t length = SIZE_MAX) override;
    uint32_t get_flags() override { return flag_is_numeric | flag_is_signed; }
    void get_default_state(zcl::string_base& out) override;
    // The number the text reads as, or the current value when it reads as
    // none.
    void validate(const char* text, zcl::string_base& out) override;

    // The stored value (the default when none), clamped into the range.
    int64_t get_value();
    // Stores value clamped into the entry's range.
    void set_value(int64_t value);

    // Legacy data: a signed 32-bit or 64-bit little-endian integer; other
    // sizes are ignored.
    void import_legacy(tamberlyne_io::stream_reader* stream, std::size_t size,
                       tamberlyne_io::abort_callback& abort);

private:
    const int64_t m_default;
    const int64_t m_minimum;
    const int64_t m_maximum;
};

// The globals: service factory, configuration variable and entry in one.
class advconfig_checkbox_factory
    : public service_factory_cfg_var_t<advconfig_entry_checkbox, advconfig_item> {
public:
    advconfig_checkbox_factory(const char* label, const char* key, const GUID& guid, const GUID& parent,
                               double priority, bool default_state, uint32_t prefs_flags = 0)
        : service_factory_cfg_var_t(guid,
                                    advconfig_entry_info{label, key, guid, parent, priority, prefs_flags},
                                    default_state, false) {}
};

// A radio button: siblings that are radio buttons form one group.
class advconfig_radio_factory : public service_factory_cfg_var_t<advconfig_entry_checkbox, advconfig_item> {
public:
    advconfig_radio_factory(const char* label, const char* key, const GUID& guid, const GUID& parent,
                            double priority, bool default_state, uint32_t prefs_flags = 0)
        : service_factory_cfg_var_t(guid,
                                    advconfig_entry_info{label, key, guid, parent, priority, prefs_flags},
                                    default_state, true) {}
};

class advconfig_string_factory : public service_factory_cfg_var_t<advconfig_entry_string, advconfig_item> {
public:
    advconfig_string_factory(const char* label, const char* key, const GUID& guid, const GUID& parent,
                             double priority, const char* default_text, uint32_t flags = 0,
                             uint32_t prefs_flags = 0)
        : service_factory_cfg_var_t(guid,
                                    advconfig_entry_info{label, key, guid, parent, priority, prefs_flags},
                                    default_text, flags) {}
};

class advconfig_integer_factory : public service_factory_cfg_var_t<advconfig_entry_integer, advconfig_item> {
public:
    advconfig_integer_factory(const char* label, const char* key, const GUID& guid, const GUID& parent,
                              double priority, int64_t default_value, uint32_t prefs_flags = 0)
        : service_factory_cfg_var_t(
              guid, advconfig_entry_info{label, key, guid, parent, priority, prefs_flags}, default_value) {}
};

// A whole number that stays within minimum..maximum: values written outside
// are clamped.
class advconfig_integer_range_factory
    : public service_factory_cfg_var_t<advconfig_entry_integer, advconfig_item> {
public:
    advconfig_integer_range_factory(const char* label, const char* key, const GUID& guid, const GUID& parent,
                                    double priority, int64_t default_value, int64_t minimum, int64_t maximum,
                                    uint32_t prefs_flags = 0)
        : service_factory_cfg_var_t(guid,
                                    advconfig_entry_info{label, key, guid, parent, priority, prefs_flags},
                                    default_value, minimum, maximum) {}
};

// A branch: a label under a parent, holding nothing. Declare one as a global
// of the module:
//     advconfig_branch_factory g_branch("Label", branchGuid, parentGuid, 0.0);
class advconfig_branch_entry : public advconfig_branch_item {
public:
    advconfig_branch_entry(const char* label, const GUID& guid, const GUID& parent, double priority)
        : m_label(label), m_guid(guid), m_parent(parent), m_priority(priority) {}
    void get_name(zcl::string_base& out) override { out.set_bounded(m_label.c_str()); }
    GUID get_guid() override { return m_guid; }
    GUID get_parent() override { return m_parent; }
    void reset() override {}
    double get_sort_priority() override { return m_priority; }

private:
    const std::string m_label;
    const GUID m_guid;
    const GUID m_parent;
    const double m_priority;
};

class advconfig_branch_factory : public service_factory_single_t<advconfig_branch_entry, advconfig_item> {
public:
    advconfig_branch_factory(const char* label, const GUID& guid, const GUID& parent, double priority)
        : service_factory_single_t(label, guid, parent, priority) {}
};

// A checkbox whose state lives in the entry alone, for switches meant for
// one session only (debugging aids): its default at every start, never
// stored. Any thread.
//     advconfig_checkbox_runtime_factory g_entry("Label", entryGuid, parentGuid, false);
class advconfig_entry_checkbox_runtime : public advconfig_checkbox_item_v2 {
public:
    advconfig_entry_checkbox_runtime(const char* label, const GUID& guid, const GUID& parent,
                                     bool default_state)
        : m_label(label), m_guid(guid), m_parent(parent), m_default(default_state), m_state(default_state) {}
    void get_name(zcl::string_base& out) override { out.set_bounded(m_label.c_str()); }
    GUID get_guid() override { return m_guid; }
    GUID get_parent() override { return m_parent; }
    void reset() override { m_state = m_default; }
    double get_sort_priority() override { return 0; }
    bool get_state() override { return m_state; }
    void set_state(bool state) override { m_state = state; }
    bool is_radio() override { return false; }
    bool get_default_state() override { return m_default; }
    uint32_t get_preferences_flags() override { return 0; }

private:
    const std::string m_label;
    const GUID m_guid;
    const GUID m_parent;
    const bool m_default;
    std::atomic<bool> m_state;
};

class advconfig_checkbox_runtime_factory
    : public service_factory_single_t<advconfig_entry_checkbox_runtime, advconfig_item> {
public:
    advconfig_checkbox_runtime_factory(const char* label, const GUID& guid, const GUID& parent,
                                       bool default_state)
        : service_factory_single_t(label, guid, parent, default_state) {}
    bool get() { return get_static_instance().get_state(); }
    void set(bool state) { get_static_instance().set_state(state); }
};

// Walks every advanced-settings entry and, at the first whose GUID is guid,
// asks it for interface T into out. Returns the answer of that query; false
// when no entry has the GUID.
bool advconfig_find_by_guid(const GUID& guid, const GUID& interface_guid, service_ptr& out);
template <typename T> bool advconfig_find_by_guid(const GUID& guid, service_ptr_t<T>& out) {
    service_ptr found;
    if (!advconfig_find_by_guid(guid, T::class_guid, found)) return false;
    out.attach(static_cast<T*>(found.detach()));
    return true;
}

// Whether the entry is a branch (implements advconfig_branch_item); false for
// an empty pointer.
bool advconfig_is_branch(const service_ptr_t<advconfig_item>& entry);
