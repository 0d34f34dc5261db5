// The notes of URLs from the network, which the HTTP file object asks before
// it connects.
#include "sdk/net/network_origin.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>

#include "foundation/zcl/stringLite.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {
namespace {

// The URL as the player's lists store and open it, so that a note made with
// the text a peer sent matches the path a decoder opens.
std::string canonical(const char* url) {
    try {
        zcl::stringLite out;
        filesystem::g_get_canonical_path(url, out);
        return out.c_str();
    } catch (const std::exception&) {
        return url;
    }
}

constexpr std::size_t noteLimit = 4096;
constexpr std::size_t noteBytesLimit = std::size_t(4) << 20;

class network_origin_impl : public network_origin {
public:
    void note_from_network(const char* url) override {
        if (!url) return;
        try {
            std::string text = canonical(url);
            std::lock_guard guard(m_lock);
            if (m_noted.count(text)) return;
            m_bytes += text.size();
            m_order.push_back(text);
            m_noted.insert(std::move(text));
            while (m_order.size() > noteLimit || (m_bytes > noteBytesLimit && m_order.size() > 1)) {
                m_bytes -= m_order.front().size();
                m_noted.erase(m_order.front());
                m_order.pop_front();
            }
        } catch (const std::bad_alloc&) {
        }
    }
    bool is_from_network(const char* url) override {
        if (!url) return false;
        try {
            const std::string text = canonical(url);
            std::lock_guard guard(m_lock);
            return m_noted.count(text) != 0;
        } catch (const std::bad_alloc&) {
            // Unknown is not the user's own: refused like the network's.
            return true;
        }
    }

private:
    std::mutex m_lock; // guards the members below
    std::deque<std::string> m_order;
    std::unordered_set<std::string> m_noted;
    std::size_t m_bytes = 0;
};

service_factory_single_t<network_origin_impl, network_origin> g_network_origin;

} // namespace
} // namespace tamberlyne_io
