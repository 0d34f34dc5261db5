// The option bags handed to every provider open: a text-to-text map with
// typed reads. A boolean is false for "0", "no" and "false" and true for any
// other text; numbers are decimal with an optional sign; a missing or
// unconvertible value reads as absent.
//
// Threads: MutableImpl is used by one thread at a time; MutableImplMT takes
// its own lock for every operation (ForEach holds it while the function
// runs, so that function must not use the same bag).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ctx {

class Context {
public:
    virtual ~Context() = default;
    virtual bool Has(const std::string& name) const = 0;
    virtual bool Get(const std::string& name, std::string& value) const = 0;
    // Every entry in name order.
    virtual void ForEach(const std::function<void(const std::string&, const std::string&)>& f) const = 0;
};

class Mutable : public Context {
public:
    virtual void Erase(const std::string& name) = 0;
    virtual void Set(const std::string& name, const std::string& value) = 0;
};

class MutableImpl : public Mutable {
public:
    bool Has(const std::string& name) const override;
    bool Get(const std::string& name, std::string& value) const override;
    void ForEach(const std::function<void(const std::string&, const std::string&)>& f) const override;
    void Erase(const std::string& name) override;
    void Set(const std::string& name, const std::string& value) override;

private:
    std::map<std::string, std::string> m_values;
};

class MutableImplMT : public MutableImpl {
public:
    bool Has(const std::string& name) const override;
    bool Get(const std::string& name, std::string& value) const override;
    void ForEach(const std::function<void(const std::string&, const std::string&)>& f) const override;
    void Erase(const std::string& name) override;
    void Set(const std::string& name, const std::string& value) override;

private:
    mutable std::mutex m_lock; // guards the map of the base
};

using ContextPtr = std::shared_ptr<const Context>;
using MutablePtr = std::shared_ptr<Mutable>;

// A new thread-safe bag holding a copy of every entry of from (none when
// from is empty).
std::shared_ptr<MutableImplMT> CreateMutableMT(const ContextPtr& from);

// Typed reads; nullopt when the bag is empty, the key is missing or the text
// does not convert.
std::optional<std::string> GetText(const Context* bag, const std::string& name);
std::optional<bool> GetBool(const Context* bag, const std::string& name);
std::optional<int32_t> GetInt32(const Context* bag, const std::string& name);
std::optional<int64_t> GetInt64(const Context* bag, const std::string& name);
inline std::optional<bool> GetBool(const ContextPtr& bag, const std::string& name) {
    return GetBool(bag.get(), name);
}
inline std::optional<int32_t> GetInt32(const ContextPtr& bag, const std::string& name) {
    return GetInt32(bag.get(), name);
}
inline std::optional<int64_t> GetInt64(const ContextPtr& bag, const std::string& name) {
    return GetInt64(bag.get(), name);
}
inline std::optional<std::string> GetText(const ContextPtr& bag, const std::string& name) {
    return GetText(bag.get(), name);
}

} // namespace ctx
