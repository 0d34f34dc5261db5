// The provider factory: the registrations by scheme pattern, kind and
// priority, the list of open providers that a second Open of the same URL
// reuses, and the option hooks.
//
// Threads: any. One recursive lock serialises Open (creators open their
// inner providers on the same thread and re-enter).
#pragma once

#include <boost/regex.hpp>
#include <mutex>

#include "plugins/video/inet/providers/data_provider.h"

namespace data::provider {

class FactoryImpl : public Factory {
public:
    // With the built-in registrations (file, tmp, feed, the HTTP kinds).
    FactoryImpl();
    void Register(int32_t priority, const std::string& kind, const std::string& scheme_pattern,
                  Creator creator) override;
    ProviderPtr Open(const std::string& url, const notify::StreamPtr& parent, const ctx::ContextPtr& options,
                     Origin origin) override;
    notify::StreamPtr CreateRoot(const std::shared_ptr<notify::sink::Sink>& sink) override;
    void AddOptionsHook(std::function<void(ctx::Mutable&)> hook) override;

private:
    struct Registration {
        int32_t priority;
        std::string kind;
        boost::regex pattern;
        Creator creator;
    };
    struct Entry {
        bool notShareable;
        std::string kind;
        std::weak_ptr<Provider> provider;
        notify::SourcePtr node;
    };
    std::recursive_mutex m_lock; // serialises Open; guards every list below
    std::vector<std::function<void(ctx::Mutable&)>> m_hooks;
    std::vector<Entry> m_reuse;
    std::vector<Registration> m_registrations;
};

// The text of a URL as it may be logged: user-info and "key" query values
// masked.
std::string MaskedUrl(const std::string& url);

} // namespace data::provider
