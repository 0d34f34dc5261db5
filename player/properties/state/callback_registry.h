// A small registry of notifications without arguments. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace MultiProperties {

class callback_registry : public std::enable_shared_from_this<callback_registry> {
public:
    using ptr = std::shared_ptr<callback_registry>;
    // Removes its entry when destroyed; may outlive the registry.
    class token {
    public:
        token() = default;
        token(std::weak_ptr<callback_registry> owner, uint64_t id) : m_owner(std::move(owner)), m_id(id) {}
        token(const token&) = delete;
        token& operator=(const token&) = delete;
        token(token&& o) noexcept : m_owner(std::move(o.m_owner)), m_id(o.m_id) { o.m_owner.reset(); }
        ~token() {
            if (auto owner = m_owner.lock()) owner->m_entries.erase(m_id);
        }

    private:
        std::weak_ptr<callback_registry> m_owner;
        uint64_t m_id = 0;
    };

    static ptr make() { return std::make_shared<callback_registry>(); }

    [[nodiscard]] std::unique_ptr<token> subscribe(std::function<void()> fn) {
        const uint64_t id = ++m_last;
        m_entries.emplace(id, std::move(fn));
        return std::make_unique<token>(weak_from_this(), id);
    }
    // Calls, in subscription order, every callback still subscribed at its
    // turn; callbacks may subscribe and unsubscribe while this runs.
    void fire() {
        const auto copy = m_entries;
        for (const auto& [id, fn] : copy)
            if (m_entries.count(id)) fn();
    }

private:
    uint64_t m_last = 0;
    std::map<uint64_t, std::function<void()>> m_entries;
};

} // namespace MultiProperties
