// cfgex: the plug-in's configuration variables. Each is a global with a fixed
// GUID, a typed value with a default (numbers also with a minimum and a
// maximum), a change signal and, for most, a dotted key ("net.proxy.port").
//
// A variable is stored in the component's configuration stream as one record
// whose payload is a flag byte (1: modified) followed, when modified, by the
// value. Keyed variables are also exported as YAML (ExportYaml) and assigned
// from a JSON document (ImportJson).
//
// Threads: any thread may read or write a variable. Numbers are one atomic
// cell each; the other kinds have a mutex of their own. `changed` fires after
// the lock is released, on the thread that made the change. The lists are
// written only during static initialisation.
#pragma once

#include <atomic>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "foundation/zcl/guid.h"
#include "plugins/video/core/json/json.h"
#include "sdk/config/cfg_var.h"
#include "sdk/filesystem/file.h"

namespace cfgex {

// One entry of the YAML export.
using export_value_t = std::variant<int32_t, uint32_t, int64_t, bool, std::string>;
struct data_t {
    std::string key;
    export_value_t value;
};

// What the export walks: keyed variables and computed entries.
class info {
public:
    // Links this entry source at the head of the info list.
    info();
    virtual std::size_t count() const = 0;
    // The entry at index, or none. An index at or beyond count throws
    // std::out_of_range "requested info item is out of range".
    virtual std::optional<data_t> entry(std::size_t index, bool modified_only) const = 0;
    info* next_info() const { return m_next; }

protected:
    ~info() = default;

private:
    info* const m_next;
};

class base;

// Heads of the plug-in's lists: most recently constructed first.
base* writer_list();
info* info_list();

class base : public cfg_var_legacy::cfg_var {
public:
    // The reader entry point: the record's payload, size bytes. A failure is
    // logged, the variable reset and a data error raised, so the stream
    // reader skips the rest of the record and goes on with the next one.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) final;
    // The writer entry point: the payload. A failure is logged and rethrown.
    void store(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort);

    // The key, or for a keyless variable its GUID as 8-4-4-4-12 upper-case
    // hexadecimal digits.
    std::string name() const;
    const char* key() const { return m_key; }
    bool is_keyed() const { return m_key != nullptr; }
    virtual bool is_modified() const = 0;
    virtual void reset() = 0;
    // A JSON null resets. Throws std::exception for a value of the wrong type
    // or out of its type's range; the variable is then unchanged.
    virtual void assign_json(const util::json::Value& value);
    virtual void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) = 0;
    // JSON null when not modified.
    virtual util::json::Value to_json() const;
    virtual void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const = 0;
    // The effective value for the export.
    virtual export_value_t export_value() const = 0;

    base* next_writer() const { return m_next_writer; }
    // A variable kept in the player's configuration store under its GUID
    // is left out of the component's configuration stream.
    bool in_config_store() const { return m_in_config_store; }
    void set_in_config_store() { m_in_config_store = true; }

    boost::signals2::signal<void()> changed;

protected:
    // key may be null (a keyless variable); a literal.
    base(const char* key, const GUID& guid);
    // Leaves the list: a variable that goes (a test's, one of a library
    // that unloads) is not walked afterwards.
    ~base();

private:
    const char* const m_key;
    base* m_next_writer;
    bool m_in_config_store = false;
};


// Enumerator names, in value order.
using enum_names_t = std::span<const char* const>;
// The value of a word: lower-cased, compared with each name lower-cased with
// its spaces as '_'; the first equal name wins. A word holding white space
// or naming no enumerator throws std::runtime_error.
int enum_from_text(enum_names_t names, const std::string& word);

// Numbers, booleans and enumerations: one atomic cell. Reads clamp into
// [minimum, maximum]; what is stored stays as set.
template <typename T> class int_t : public base {
public:
    int_t(const char* key, const GUID& guid, T def, T min, T max)
        : base(key, guid), m_min(min), m_max(max), m_value(def), m_default(def) {}

    T get() const { return clamp(m_value.load()); }
    // Fires `changed` when the stored value differs from the one held.
    void set(T value) {
        if (m_value.exchange(value) != value) changed();
    }
    T get_default() const { return m_default; }
    T minimum() const { return m_min; }
    T maximum() const { return m_max; }

    bool is_modified() const override { return get() != m_default; }
    void reset() override { set(m_default); }
    void assign_json(const util::json::Value& value) override {
        if (value.is_null()) return reset();
        set(from_json(value));
    }
    util::json::Value to_json() const override {
        if (!is_modified()) return nullptr;
        return json_of(get());
    }
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override {
        uint8_t flag = 0;
        stream.read_object(&flag, 1, abort);
        if (flag == 0) return reset();
        if constexpr (std::is_same_v<T, bool>) {
            uint8_t b = 0;
            stream.read_object(&b, 1, abort);
            set(b != 0);
        } else {
            set(static_cast<T>(stream.read_lendian_u32(abort)));
        }
    }
    void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const override {
        const T value = get();
        const uint8_t flag = value != m_default ? 1 : 0;
        stream.write(&flag, 1, abort);
        if (!flag) return;
        if constexpr (std::is_same_v<T, bool>) {
            const uint8_t b = value ? 1 : 0;
            stream.write(&b, 1, abort);
        } else {
            stream.write_lendian_u32(static_cast<uint32_t>(value), abort);
        }
    }
    export_value_t export_value() const override {
        const T v = get();
        if constexpr (std::is_same_v<T, bool>) return v;
        else if constexpr (std::is_same_v<T, unsigned>) return uint32_t(v);
        else if constexpr (std::is_same_v<T, int>) return int32_t(v);
        else return text_of(v);
    }

protected:
    T clamp(T v) const {
        if (v < m_min) return m_min;
        if (m_max < v) return m_max;
        return v;
    }
    virtual T from_json(const util::json::Value& value) const {
        if constexpr (std::is_same_v<T, bool>) {
            return value.get_bool();
        } else if constexpr (std::is_same_v<T, unsigned>) {
            const uint64_t v = value.get_uint64();
            if (v > 0xFFFFFFFFu) throw std::overflow_error("value does not fit an unsigned 32-bit integer");
            return static_cast<T>(v);
        } else {
            const int64_t v = value.get_int64();
            if (v < INT32_MIN || v > INT32_MAX) throw std::overflow_error("value does not fit a 32-bit integer");
            return static_cast<T>(v);
        }
    }
    virtual util::json::Value json_of(T v) const {
        if constexpr (std::is_same_v<T, bool>) return v;
        else if constexpr (std::is_same_v<T, unsigned>) return uint64_t(v);
        else return int64_t(static_cast<int>(v));
    }
    virtual std::string text_of(T) const { return {}; }

private:
    const T m_min;
    const T m_max;
    std::atomic<T> m_value;
    const T m_default;
};

// An enumeration whose text form is the enumerator's name.
template <typename E> class enum_t : public int_t<E> {
public:
    enum_t(const char* key, const GUID& guid, E def, enum_names_t names)
        : int_t<E>(key, guid, def, E(0), E(names.size() - 1)), m_names(names) {}

    std::string text_of(E v) const override {
        const auto i = static_cast<std::size_t>(v);
        if (i >= m_names.size()) throw std::out_of_range("enumerator out of range");
        return m_names[i];
    }
    enum_names_t names() const { return m_names; }

protected:
    E from_json(const util::json::Value& value) const override {
        return static_cast<E>(enum_from_text(m_names, value.get_str()));
    }
    util::json::Value json_of(E v) const override { return text_of(v); }

private:
    const enum_names_t m_names;
};

// A UTF-8 text under its own mutex. A protected string is sealed in its
// record (the record never holds the plain bytes); an unsealed record, the
// form of older stores, still reads as plain text.
class string : public base {
public:
    string(const char* key, const GUID& guid, std::string def, bool protect = false)
        : base(key, guid), m_value(def), m_default(std::move(def)), m_protect(protect) {}

    std::string get() const;
    void set(std::string value);
    std::string get_default() const;
    // A new default: a value still equal to the old default follows it, a
    // value the user changed stays. Fires `changed` once when the value moved.
    void set_default(std::string value);

    bool is_modified() const override;
    void reset() override;
    void assign_json(const util::json::Value& value) override;
    util::json::Value to_json() const override;
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override;
    void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const override;
    export_value_t export_value() const override { return get(); }

private:
    mutable std::mutex m_lock; // guards m_value and m_default
    std::string m_value;
    std::string m_default;
    const bool m_protect;
};

// A JSON array (a criteria repository) under its own mutex; stored as its
// compact JSON text.
class json_array : public base {
public:
    json_array(const GUID& guid) : base(nullptr, guid) {}

    util::json::Array get() const;
    void set(util::json::Array value);
    void set_default(util::json::Array value);
    util::json::Array get_default() const;

    bool is_modified() const override;
    void reset() override;
    void assign_json(const util::json::Value& value) override;
    util::json::Value to_json() const override;
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override;
    void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const override;
    export_value_t export_value() const override { return util::json::write(util::json::Value(get())); }

    // Runs f on the value under the lock; f must not reach back into the
    // variable.
    template <typename F> auto with_value(F&& f) const {
        std::lock_guard lock(m_lock);
        return f(static_cast<const util::json::Array&>(m_value));
    }

private:
    mutable std::mutex m_lock; // guards m_value and m_default
    util::json::Array m_value;
    util::json::Array m_default;
};

// A plain structure stored as its bytes in memory, under its own mutex.
template <typename T> class struct_t : public base {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    struct_t(const GUID& guid, const T& def) : base(nullptr, guid), m_value(def), m_default(def) {}

    T get() const {
        std::lock_guard lock(m_lock);
        return m_value;
    }
    void set(const T& value) {
        bool fire = false;
        {
            std::lock_guard lock(m_lock);
            if (!same(m_value, value)) {
                m_value = value;
                fire = true;
            }
        }
        if (fire) changed();
    }
    T get_default() const {
        std::lock_guard lock(m_lock);
        return m_default;
    }
    // A new default: a value still equal to the old default follows it, a
    // value the user changed stays. Fires `changed` once when the value moved.
    void set_default(const T& value) {
        bool fire = false;
        {
            std::lock_guard lock(m_lock);
            if (same(m_default, value)) return;
            if (same(m_value, m_default)) {
                m_value = value;
                fire = true;
            }
            m_default = value;
        }
        if (fire) changed();
    }
    bool is_modified() const override {
        std::lock_guard lock(m_lock);
        return !same(m_value, m_default);
    }
    void reset() override { set(get_default()); }
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override {
        uint8_t flag = 0;
        stream.read_object(&flag, 1, abort);
        if (flag == 0) return reset();
        T value;
        stream.read_object(&value, sizeof(T), abort);
        set(value);
    }
    void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const override {
        T value;
        bool modified;
        {
            std::lock_guard lock(m_lock);
            value = m_value;
            modified = !same(m_value, m_default);
        }
        const uint8_t flag = modified ? 1 : 0;
        stream.write(&flag, 1, abort);
        if (modified) stream.write(&value, sizeof(T), abort);
    }
    export_value_t export_value() const override { return std::string(); }

private:
    static bool same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
    mutable std::mutex m_lock; // guards m_value and m_default
    T m_value;
    T m_default;
};

// A keyed variable in the export: "_modified" (when modified, in a full
// export) and its value. A sensitive one shows "***" in place of its value.
template <typename V> class info_t : public V, public info {
public:
    template <typename... A>
    info_t(A&&... args) : V(std::forward<A>(args)...) {}

    std::size_t count() const override { return 2; }
    std::optional<data_t> entry(std::size_t index, bool modified_only) const override {
        if (index >= 2) throw std::out_of_range("requested info item is out of range");
        const bool modified = this->is_modified();
        if (index == 0) {
            if (!modified || modified_only) return std::nullopt;
            return data_t{"_modified", std::string(this->key())};
        }
        if (modified_only && !modified) return std::nullopt;
        if (m_sensitive) return data_t{this->key(), std::string("***")};
        return data_t{this->key(), this->export_value()};
    }

protected:
    bool m_sensitive = false;
};

// A text whose value never leaves in the export.
class string_sensitive : public info_t<string> {
public:
    string_sensitive(const char* key, const GUID& guid, std::string def, bool protect = false)
        : info_t<string>(key, guid, std::move(def), protect) {
        m_sensitive = true;
    }
};

// One computed entry, in every export.
class info_single : public info {
public:
    explicit info_single(std::function<std::optional<data_t>()> make) : m_make(std::move(make)) {}
    std::size_t count() const override { return 1; }
    std::optional<data_t> entry(std::size_t index, bool) const override {
        if (index >= 1) throw std::out_of_range("requested info item is out of range");
        return m_make();
    }

private:
    std::function<std::optional<data_t>()> m_make;
};

// The YAML text of every info entry; modified_only leaves out the variables
// at their defaults.
std::string ExportYaml(bool modified_only);
// The YAML text of the entries, in the order of their keys' parts.
std::string WriteYaml(const std::vector<data_t>& entries);
// Assigns every keyed variable from the document by its key's path; absent
// members reset. A document that is not an object is refused: it throws
// std::runtime_error and changes nothing. One variable's bad value is logged
// and resets that variable only.
void ImportJson(const util::json::Value& document);

} // namespace cfgex

namespace cr::repo {
// A criteria repository's stored list of named criteria.
using cfgex_repo = cfgex::json_array;
} // namespace cr::repo
