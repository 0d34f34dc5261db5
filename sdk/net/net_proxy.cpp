// Proxy selection by mode, the system proxy lookup over the environment, and
// the list and bypass rules it applies.
#include "sdk/net/net_proxy.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <vector>

#include "foundation/kv/text.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"

namespace tlyn_net {
namespace {

// Changes only A to Z, whatever the locale; bytes of other characters pass through unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The tokens are views into list, so its text must outlive them. Runs of separators yield no empty
// tokens.
std::vector<std::string_view> list_tokens(std::string_view list) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        const bool end = i == list.size();
        if (end || list[i] == '\t' || list[i] == '\r' || list[i] == '\n' || list[i] == ' ' ||
            list[i] == ';') {
            if (i > start) out.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// A lower-case variable that is set but empty counts as unset, and the upper-case one is tried.
std::string environment_value(const char* lower_name, const char* upper_name) {
    const char* value = std::getenv(lower_name);
    if (value == nullptr || *value == 0) value = std::getenv(upper_name);
    return value ? std::string(value) : std::string();
}

// A proxy named in the environment as a list entry: blanks around it and a
// trailing '/' of a URL form go.
std::string environment_proxy_entry(std::string value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '/'))
        value.pop_back();
    std::size_t start = value.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : value.substr(start);
}

// no_proxy entries as bypass tokens: a domain covers itself and every host
// below it; ranges in CIDR form are not expressible as patterns and are left
// out (the loopback network always connects directly anyway).
std::string environment_bypass_list(const std::string& no_proxy) {
    std::string out;
    auto add = [&out](const std::string& token) {
        if (!out.empty()) out += ';';
        out += token;
    };
    std::size_t start = 0;
    while (start <= no_proxy.size()) {
        std::size_t end = no_proxy.find(',', start);
        if (end == std::string::npos) end = no_proxy.size();
        std::string entry = lower(no_proxy.substr(start, end - start));
        // Advanced before any continue below, so a skipped entry cannot stall the loop. After the
        // last entry start is size + 1, which ends it.
        start = end + 1;
        while (!entry.empty() && entry.back() == ' ')
            entry.pop_back();
        // For an entry that is already empty the search returns npos; the minimum turns that into
        // a valid count of 0.
        entry.erase(0, std::min(entry.find_first_not_of(' '), entry.size()));
        if (entry.empty() || entry.find('/') != std::string::npos) continue;
        if (entry == "*") {
            add("*");
            continue;
        }
        if (entry.starts_with("*."))
            entry.erase(0, 2);
        else if (entry.starts_with("."))
            entry.erase(0, 1);
        // "host:port" names the host; the port plays no part in bypassing.
        if (entry.front() != '[' && entry.find(':') == entry.rfind(':') &&
            entry.find(':') != std::string::npos)
            entry.erase(entry.find(':'));
        // An entry that was only a port, such as ":8080", is empty by now and would otherwise add
        // the pattern "*.".
        if (entry.empty()) continue;
        // "example.com" becomes "example.com;*.example.com". Two patterns are needed because the
        // second demands a dot before the domain, which keeps "notexample.com" from matching.
        add(entry);
        add("*." + entry);
    }
    return out;
}

// One resolver serves the whole process, created at the first call, so a failed detection
// remembered in it holds for all callers.
system_proxy_resolver& process_resolver() {
    static system_proxy_resolver resolver(std::make_unique<environment_proxy_source>());
    return resolver;
}

} // namespace

bool proxy_target_of_url(std::string_view url, std::string& scheme, std::string& host) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon >= 32) return false;
    scheme = lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (rest.starts_with("//")) rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::size_t at = rest.substr(0, slash).rfind('@');
    if (at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::size_t end;
    // The colons inside an IPv6 literal must not end the host, so it runs to the closing bracket:
    // "[::1]:80" gives "[::1]".
    if (rest.starts_with("[")) {
        end = rest.find(']');
        end = end == std::string_view::npos ? rest.size() : end + 1;
    } else {
        end = rest.find_first_of(":/");
        if (end == std::string_view::npos) end = rest.size();
    }
    // When this returns false, scheme has already been written; callers use the outputs only after
    // true.
    if (end >= 256) return false;
    host = lower(rest.substr(0, end));
    return true;
}

bool proxy_bypass_matches(std::string_view bypass_list, std::string_view host) {
    for (std::string_view raw : list_tokens(bypass_list)) {
        const std::string token = lower(raw);
        if (token == "<local>") {
            if (host.find('.') == std::string_view::npos || host == "127.0.0.1") return true;
        } else if (KV::wildcardMatch(host, token)) {
            return true;
        }
    }
    return false;
}

// The result tells whether a decision was made, not whether there is a proxy: true with an empty
// proxy is a final "connect directly", while false lets the caller go on to another source. The
// bypass list is tested first and so overrules every proxy entry.
bool apply_proxy_list(std::string_view scheme, std::string_view host, std::string_view proxy_list,
                      std::string_view bypass_list, std::string& proxy) {
    if (!bypass_list.empty() && proxy_bypass_matches(bypass_list, host)) {
        proxy.clear();
        return true;
    }
    for (std::string_view token : list_tokens(proxy_list)) {
        // For scheme "https" the list "http=a:80;https=b:81" skips the first entry and yields
        // "b:81". An entry without '=' serves any scheme, so its position in the list matters.
        const std::size_t equals = token.find('=');
        if (equals != std::string_view::npos) {
            if (token.substr(0, equals) != scheme) continue;
            token.remove_prefix(equals + 1);
        }
        const std::size_t separator = token.find("://");
        if (separator == std::string_view::npos) {
            proxy = std::string(token);
            return true;
        }
        if (token.starts_with("http://")) {
            proxy = std::string(token.substr(separator + 3));
            return true;
        }
    }
    return false;
}

bool is_loopback_host(std::string_view host) {
    // inet_pton does not accept brackets, so they are removed before the address is parsed.
    if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
    if (host == "localhost") return true;
    // inet_pton needs a terminated string, which a view does not promise; hence the copy.
    const std::string text(host);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool environment_proxy_source::read_config(system_proxy_config& out) {
    out = {};
    const std::string http = environment_proxy_entry(environment_value("http_proxy", "HTTP_PROXY"));
    const std::string https = environment_proxy_entry(environment_value("https_proxy", "HTTPS_PROXY"));
    if (!http.empty()) out.proxy_list += "http=" + http;
    if (!https.empty()) out.proxy_list += (out.proxy_list.empty() ? "" : ";") + ("https=" + https);
    out.bypass_list = environment_bypass_list(environment_value("no_proxy", "NO_PROXY"));
    return true;
}

// read_config of this source leaves script_url empty and auto_detect false, so lookup does not put
// questions to it.
uint32_t environment_proxy_source::ask(const std::string&, const autoproxy_request&, autoproxy_answer&) {
    return autoproxy_detection_failed;
}

system_proxy_resolver::system_proxy_resolver(std::unique_ptr<system_proxy_source> source)
    : source_(std::move(source)) {}

// Returns true only when the source's answer settles the matter; on false, lookup tries its next
// step. The request is taken by value because the retry changes it.
bool system_proxy_resolver::ask(const std::string& url, const std::string& scheme, const std::string& host,
                                autoproxy_request request, std::string& proxy) {
    autoproxy_answer answer;
    uint32_t error;
    {
        // Held across the question and its retry. A thread that waited here during a failing
        // detection then finds detection_failed_ set and returns without repeating it.
        std::lock_guard<std::mutex> guard(lock_);
        if (request.auto_detect && detection_failed_) return false;
        error = source_->ask(url, request, answer);
        if (error == autoproxy_detection_failed) {
            // Only a failed detection is remembered: a script may answer later.
            if (request.auto_detect) detection_failed_ = true;
            return false;
        }
        if (error == autoproxy_login_failure) {
            // The user's logon is sent only after the source has asked for it, and only one retry
            // is made. The answer is reset so that nothing from the first attempt survives.
            request.auto_logon = true;
            answer = {};
            error = source_->ask(url, request, answer);
        }
    }
    if (error != 0) return false;
    if (!answer.named_proxy) {
        proxy.clear();
        return true;
    }
    return apply_proxy_list(scheme, host, answer.proxy_list, answer.bypass_list, proxy);
}

// Tries the configuration script, then automatic detection, then the fixed proxy list, and stops
// at the first that decides. An empty proxy from a step that returned true therefore ends the
// search as a direct connection.
std::string system_proxy_resolver::lookup(const std::string& url) {
    try {
        std::string scheme, host;
        if (!proxy_target_of_url(url, scheme, host)) return {};
        system_proxy_config config;
        if (!source_->read_config(config)) return {};
        std::string proxy;
        if (!config.script_url.empty() && ask(url, scheme, host, {false, config.script_url, false}, proxy))
            return proxy;
        if (config.auto_detect && ask(url, scheme, host, {true, {}, false}, proxy)) return proxy;
        if (!config.proxy_list.empty() &&
            apply_proxy_list(scheme, host, config.proxy_list, config.bypass_list, proxy))
            return proxy;
        return {};
    } catch (const std::exception&) {
        // Whatever fails here means a direct connection; nothing is shown.
        return {};
    }
}

std::string proxy_for_url_system(const std::string& url) {
    std::string scheme, host;
    // Loopback hosts are settled before the resolver is asked, so they neither wait for its lock
    // nor trigger a detection.
    if (proxy_target_of_url(url, scheme, host) && is_loopback_host(host)) return {};
    return process_resolver().lookup(url);
}

// An explicit address is returned for every URL, loopback hosts included; the loopback rule
// belongs to system mode. Unknown mode values mean a direct connection.
std::string proxy_for_url_in_mode(int64_t mode, const std::string& address, const std::string& url) {
    switch (mode) {
    case proxy_mode_explicit:
        return address;
    case proxy_mode_system:
        return proxy_for_url_system(url);
    default:
        return {};
    }
}

std::string stored_proxy_for_url(const std::string& url) {
    const auto store = tlyn::configStore::get();
    // With no stored mode the system proxy applies. The address is read only in explicit mode, the
    // one mode that uses it.
    const int64_t mode = store->getConfigInt(cfg_var_store_key(proxy_mode_guid).c_str(), proxy_mode_system);
    const std::string address =
        mode == proxy_mode_explicit
            ? store->getConfigStringText(cfg_var_store_key(proxy_address_guid).c_str())
            : std::string();
    return proxy_for_url_in_mode(mode, address, url);
}

} // namespace tlyn_net
