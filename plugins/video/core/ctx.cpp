// The option bags and their typed reads.
#include "plugins/video/core/ctx.h"

#include <charconv>

namespace ctx {

bool MutableImpl::Has(const std::string& name) const {
    return m_values.count(name) != 0;
}
bool MutableImpl::Get(const std::string& name, std::string& value) const {
    auto it = m_values.find(name);
    if (it == m_values.end()) return false;
    value = it->second;
    return true;
}
void MutableImpl::ForEach(const std::function<void(const std::string&, const std::string&)>& f) const {
    for (const auto& [name, value] : m_values)
        f(name, value);
}
void MutableImpl::Erase(const std::string& name) {
    m_values.erase(name);
}
void MutableImpl::Set(const std::string& name, const std::string& value) {
    m_values[name] = value;
}

bool MutableImplMT::Has(const std::string& name) const {
    std::lock_guard lock(m_lock);
    return MutableImpl::Has(name);
}
bool MutableImplMT::Get(const std::string& name, std::string& value) const {
    std::lock_guard lock(m_lock);
    return MutableImpl::Get(name, value);
}
void MutableImplMT::ForEach(const std::function<void(const std::string&, const std::string&)>& f) const {
    std::lock_guard lock(m_lock);
    MutableImpl::ForEach(f);
}
void MutableImplMT::Erase(const std::string& name) {
    std::lock_guard lock(m_lock);
    MutableImpl::Erase(name);
}
void MutableImplMT::Set(const std::string& name, const std::string& value) {
    std::lock_guard lock(m_lock);
    MutableImpl::Set(name, value);
}

std::shared_ptr<MutableImplMT> CreateMutableMT(const ContextPtr& from) {
    auto bag = std::make_shared<MutableImplMT>();
    if (from)
        from->ForEach([&](const std::string& name, const std::string& value) { bag->Set(name, value); });
    return bag;
}

std::optional<std::string> GetText(const Context* bag, const std::string& name) {
    std::string value;
    if (!bag || !bag->Get(name, value)) return std::nullopt;
    return value;
}

std::optional<bool> GetBool(const Context* bag, const std::string& name) {
    auto text = GetText(bag, name);
    if (!text) return std::nullopt;
    return !(*text == "0" || *text == "no" || *text == "false");
}

namespace {
template <typename T> std::optional<T> parse_integer(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const char* first = text->data();
    const char* last = first + text->size();
    if (*first == '+') {
        ++first;
        if (first != last && *first == '-') return std::nullopt;
    }
    if (first == last || *first == '-' && first + 1 == last) return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}
} // namespace

std::optional<int32_t> GetInt32(const Context* bag, const std::string& name) {
    return parse_integer<int32_t>(GetText(bag, name));
}
std::optional<int64_t> GetInt64(const Context* bag, const std::string& name) {
    return parse_integer<int64_t>(GetText(bag, name));
}

} // namespace ctx
