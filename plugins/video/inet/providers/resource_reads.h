// Whole resources over data providers: every byte in chunks of 16,384 under
// a size limit, joined into one text or saved to a file, and URLs fetched as
// text (converted to UTF-8 by the charset the server declared, with the
// final HTTP response's status and header lines) or as XML.
//
// Threads: the calls block until the resource is read; worker threads only.
// The response sink is written by the thread that delivers the response and
// read by the caller after its read returned.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/inet/providers/data_provider.h"
#include "plugins/video/inet/http/request.h"

namespace data::provider::notify::sink {

// Keeps the last HTTP response and the last error text a provider
// reported; never consumes.
class HttpResponse final : public Sink {
public:
    // Throws std::bad_any_cast for an HttpResponse or Error event of another
    // payload.
    bool Handle(Event& event) override;
    inet::Response Get() const;
    std::optional<std::string> Error() const;

private:
    mutable std::mutex m_lock; // guards m_response, m_error
    inet::Response m_response;
    std::optional<std::string> m_error;
};

} // namespace data::provider::notify::sink

namespace data::provider::wrapper {

class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kChunk = 16384;
inline constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

struct Chunks {
    int64_t total = 0;
    // Each of kChunk bytes; only the last may be partly filled (or empty).
    std::vector<std::shared_ptr<char[]>> list;
};

struct Text {
    std::vector<std::string> headers;
    int32_t status = 0; // 0 without an HTTP response
    std::string body;
};

struct Xml {
    Text text;
    util::XmlNode document; // as the loader left it when the body does not parse
    bool parsed = false;
};

// Throws error: "No provider was created", "Could not create reader",
// "Error reading data at <n>", "Data reached <limit> bytes limit".
Chunks ReadChunks(const ProviderPtr& provider, const Token& token, uint64_t limit);
std::string ReadAll(const ProviderPtr& provider, const Token& token, uint64_t limit);
// Replaces the file; returns the path. A failed write leaves the partial file.
std::string SaveToFile(const std::string& path, const ProviderPtr& provider, const Token& token);
// A read that fails after the provider reported an error (a refused
// certificate, a failed connection) throws error with the provider's text
// instead of "Error reading data at <n>".
Text GetText(const ctx::ContextPtr& options, const std::string& url, const Token& token, uint64_t limit);
// GetText, except that a server answer outside 200 to 299 whose body the
// provider refused comes back with its status and header lines and an empty
// body instead of the read error.
Text GetReply(const ctx::ContextPtr& options, const std::string& url, const Token& token, uint64_t limit);
Xml GetXml(const ctx::ContextPtr& options, const std::string& url, const Token& token, uint64_t limit);

// The charset text of a content type: after the first "charset=", trimmed
// (lower case); empty without one.
std::string CharsetOf(const std::string& content_type);
// Characters that cannot be converted are skipped. Throws error for a
// charset the system does not know.
std::string ConvertToUtf8(const std::string& bytes, const std::string& charset);

} // namespace data::provider::wrapper
