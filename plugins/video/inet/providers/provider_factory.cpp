// Opening providers: scheme split, reuse of open providers, candidates by
// priority, and the origin rules that keep outside URLs off local files.
#include "plugins/video/inet/providers/provider_factory.h"

#include <algorithm>
#include <cctype>

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/inet/providers/curl_provider.h"
#include "plugins/video/inet/providers/feed_provider.h"
#include "plugins/video/inet/providers/file_provider.h"
#include "plugins/video/inet/providers/notify_node.h"
#include "plugins/video/inet/http/transfer.h"

namespace data::provider {

using util::log::Logger;
using util::log::Severity;

std::string LocationOf(const std::string& url) {
    // Local paths are absolute POSIX paths, so "file:///a" is "/a".
    const auto sep = url.find("://");
    return sep == std::string::npos ? url : url.substr(sep + 3);
}

namespace {

std::string lower(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ends_with_m3u8(const std::string& segment) {
    // The size test comes first because size() - 5 would wrap around for shorter segments.
    // "LIST.M3U8" matches too.
    return segment.size() >= 5 && lower(segment.substr(segment.size() - 5)) == ".m3u8";
}

// Which schemes an origin may open; kind prefixes only for own callers.
bool origin_allows(Origin origin, const std::string& scheme, bool prefixed) {
    if (origin == Origin::Own) return true;
    if (prefixed) return false;
    if (scheme == "http" || scheme == "https") return true;
    // What is left is a scheme other than http and https, without a prefix: "file" passes for
    // Local alone, and all others, the empty scheme included, are refused.
    return origin == Origin::Local && scheme == "file";
}

} // namespace

std::string MaskedUrl(const std::string& url) {
    std::string text = inet::transfer::MaskUrlUserInfo(url);
    // "key" query values (API keys) never reach the log.
    for (std::size_t at = 0; (at = text.find("key=", at)) != std::string::npos;) {
        // Only a whole parameter name counts: "?key=abc&x=1" becomes "?key=>>removed<<&x=1", while
        // "monkey=1" is left as it is.
        const bool starts = at > 0 && (text[at - 1] == '?' || text[at - 1] == '&');
        at += 4;
        if (!starts) continue;
        const auto end = text.find_first_of("&#", at);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at, ">>removed<<");
    }
    return text;
}

FactoryImpl::FactoryImpl() {
    auto curl = [](const std::string& url, const notify::SourcePtr& node,
                   const std::shared_ptr<ctx::Mutable>& o) { return Curl::Create(url, node, o); };
    auto multipart = [](const std::string& url, const notify::SourcePtr& node,
                        const std::shared_ptr<ctx::Mutable>& o) {
        return CurlMultipart::Create(url, node, o);
    };
    Register(0, "curl", "http", curl);
    Register(0, "curl", "https", curl);
    Register(0, "curl_multipart", "http", multipart);
    Register(0, "curl_multipart", "https", multipart);
    Register(0, "curl", "file", curl);
    Register(1, "file", "file",
             [](const std::string& url, const notify::SourcePtr&, const std::shared_ptr<ctx::Mutable>& o)
                 -> ProviderPtr { return std::make_shared<File>(url, o); });
    Register(0, "file", "file-[rwes]+",
             [](const std::string& url, const notify::SourcePtr& node,
                const std::shared_ptr<ctx::Mutable>& o) -> ProviderPtr {
                 auto file = std::make_shared<File>(url, o);
                 // The provider becomes its node's sink, so it receives events posted to that
                 // node. The node's reference is weak and does not keep the file alive.
                 if (node) node->SetSink(file);
                 return file;
             });
    Register(0, "tmp_file", "tmp",
             [](const std::string& url, const notify::SourcePtr& node, const std::shared_ptr<ctx::Mutable>& o)
                 -> ProviderPtr { return std::make_shared<TempFile>(url, node, o); });
    Register(0, "feed", "feed",
             [](const std::string& url, const notify::SourcePtr& node, const std::shared_ptr<ctx::Mutable>& o)
                 -> ProviderPtr { return std::make_shared<Feed>(url, node, o); });
}

void FactoryImpl::Register(int32_t priority, const std::string& kind, const std::string& scheme_pattern,
                           Creator creator) {
    // The pattern is compiled before the lock is taken; a malformed one throws here and leaves the
    // registrations unchanged.
    Registration registration{priority, kind, boost::regex(scheme_pattern, boost::regex::perl),
                              std::move(creator)};
    std::lock_guard lock(m_lock);
    m_registrations.push_back(std::move(registration));
}

void FactoryImpl::AddOptionsHook(std::function<void(ctx::Mutable&)> hook) {
    std::lock_guard lock(m_lock);
    m_hooks.push_back(std::move(hook));
}

notify::StreamPtr FactoryImpl::CreateRoot(const std::shared_ptr<notify::sink::Sink>& sink) {
    auto root = notify::Node::Create("root");
    root->SetSink(sink);
    return root;
}

ProviderPtr FactoryImpl::Open(const std::string& url, const notify::StreamPtr& parent,
                              const ctx::ContextPtr& given, Origin origin) {
    auto options = ctx::CreateMutableMT(given);
    {
        std::vector<std::function<void(ctx::Mutable&)>> hooks;
        {
            std::lock_guard lock(m_lock);
            hooks = m_hooks;
        }
        // Hooks run on a copy of the list, outside the lock, and before any option is read below,
        // so they can still change caching or the connection count.
        for (auto& hook : hooks)
            hook(*options);
    }
    bool useCache = ctx::GetBool(options.get(), "use_provider_cache").value_or(true);
    if (useCache) {
        util::Url parsed;
        parsed.Parse(url);
        // A playlist may change between reads, so it is opened anew each time: the reuse search is
        // skipped, and the new entry is marked as not shareable.
        if (parsed.valid() && !parsed.path().empty() && ends_with_m3u8(parsed.path().back()))
            useCache = false;
    }
    std::string scheme, kind, target = url;
    const auto sep = url.find("://");
    // Text starting with "//" has no scheme even if "://" occurs later in it. A bare path such as
    // "/a/b" also leaves the scheme empty, which no built-in pattern matches.
    if (url.rfind("//", 0) != 0 && sep != std::string::npos) scheme = lower(url.substr(0, sep));
    const std::string fullScheme = scheme;
    const auto plus = scheme.find('+');
    if (plus != std::string::npos) {
        kind = scheme.substr(0, plus);
        scheme = scheme.substr(plus + 1);
        target = url.substr(plus + 1);
    }
    util::log::NamedScope scope("datapr");
    // For this scheme only the length of the target is logged, not its text.
    if (scheme == "dash")
        Logger(Severity::trace) << "opening " << fullScheme << "://[" << target.size() << "]";
    else
        Logger(Severity::trace) << "opening " << MaskedUrl(url);
    // Comes before the reuse search, so a refused origin is not handed a provider that another
    // caller already has open. The test looks for the plus sign itself, so a prefix with an empty
    // kind is refused as well.
    if (!origin_allows(origin, scheme, plus != std::string::npos)) {
        Logger(Severity::error) << "refused to open '" << MaskedUrl(target) << "' for outside input";
        return nullptr;
    }

    // Held until return, creators included. A second thread opening the same URL waits here and
    // then finds the first one's entry.
    std::lock_guard lock(m_lock);
    // An entry owns its node but not the provider, so the nodes of closed providers are let go
    // here, on the next open.
    std::erase_if(m_reuse, [](const Entry& e) { return e.provider.expired(); });
    if (useCache) {
        for (auto& entry : m_reuse) {
            auto provider = entry.provider.lock();
            if (!provider || entry.notShareable || entry.kind != kind || provider->Url() != target) continue;
            Logger(Severity::trace) << "used already opened provider";
            // The shared node gains a further parent, so its upward events can now reach this
            // caller's sink as well.
            if (parent) entry.node->AddParent(parent);
            return provider;
        }
    }
    // These point into m_registrations, and the recursive lock does not stop the same thread, so a
    // creator must not call Register: growing the vector would invalidate them.
    std::vector<const Registration*> candidates;
    const bool web = scheme == "http" || scheme == "https";
    const bool multi = web && ctx::GetInt32(options.get(), "connections_count").value_or(1) >= 2 &&
                       !ctx::GetBool(options.get(), "remove_not_owned_workers").value_or(false);
    for (const auto& r : m_registrations) {
        if (!boost::regex_match(scheme, r.pattern)) continue;
        if (!kind.empty() && kind != r.kind) continue;
        // Keeps one of the two web kinds: connections_count 4 leaves curl_multipart, and an absent
        // count is taken as 1 and leaves curl. remove_not_owned_workers forces the single kind.
        if (web && (r.kind == "curl_multipart") != multi) continue;
        candidates.push_back(&r);
    }
    // The stable sort keeps registration order among equal priorities.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Registration* a, const Registration* b) { return a->priority > b->priority; });
    if (candidates.empty()) {
        Logger(Severity::error) << "no provider found for '" << MaskedUrl(target) << "'";
        return nullptr;
    }
    for (const Registration* r : candidates) {
        // Each candidate gets its own node. If the creator returns null, this reference is
        // dropped, and the node's destructor takes its link out of the parent.
        notify::SourcePtr node = parent ? parent->CreateChild(r->kind) : notify::Node::Create(r->kind);
        if (auto provider = r->creator(target, node, options)) {
            m_reuse.push_back(Entry{!useCache, kind, provider, node});
            Logger(Severity::trace) << "opened";
            return provider;
        }
    }
    Logger(Severity::error) << "failed to open '" << MaskedUrl(target) << "'";
    return nullptr;
}

namespace {

FactoryImpl& impl() {
    // Built on first use, which the language makes thread-safe, and never deleted, so it stays
    // usable while other static objects are destroyed.
    static service_impl_single_t<FactoryImpl>* factory = new service_impl_single_t<FactoryImpl>();
    return *factory;
}

service_factory_single_ref_t<Factory> g_factory(TheFactory());

} // namespace

Factory& TheFactory() {
    return impl();
}

} // namespace data::provider
