// The data-provider model: every byte stream the plug-in reads or writes is
// a provider opened through the factory by URL, from which readers and
// writers are made at byte positions. Counts are signed: 0 or more is bytes
// (a read of 0 is the end), a negative value is one of the codes below.
// Providers report what happens to them through notification nodes
// (notify_node.h) to the sinks their callers attach.
//
// Threads: providers, readers and writers are called from several threads;
// each provider locks its own state, while one reader or writer is used by
// one thread at a time.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/abort.h"
#include "plugins/video/core/ctx.h"
#include "sdk/service/service.h"

namespace data {

// The codes of the media decoding library, passed on by its adapter as they
// are.
inline constexpr int32_t kInterrupted = -4;
inline constexpr int32_t kBadDescriptor = -9;
inline constexpr int32_t kTryAgain = -11;
inline constexpr int32_t kBrokenPipe = -32;
inline constexpr int32_t kEndOfData = -541478725; // a writer's bytes are stored already

using Token = util::abort::Abort;

class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    virtual ~Reader() = default;
    virtual int64_t Tell(const Token& token) = 0;
    // Advances the position by the result. A count of 0 answers 0.
    virtual int32_t Read(void* buffer, int32_t count, const Token& token) = 0;
};

class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    virtual ~Writer() = default;
    virtual int64_t Tell(const Token& token) = 0;
    virtual int32_t Write(const void* buffer, int32_t count, const Token& token) = 0;
};

// A writer that stands at one position and never writes (-9).
class DummyWriter final : public Writer {
public:
    explicit DummyWriter(int64_t position) : m_position(position) {}
    int64_t Tell(const Token&) override { return m_position; }
    int32_t Write(const void*, int32_t, const Token&) override { return kBadDescriptor; }

private:
    const int64_t m_position;
};

using ReaderPtr = std::shared_ptr<Reader>;
using WriterPtr = std::shared_ptr<Writer>;

} // namespace data

namespace data::provider {

struct ProviderStatus {
    struct Range {
        std::optional<int64_t> start;
        std::optional<int64_t> second;
        std::optional<int64_t> length;
        std::optional<int64_t> fourth;
    };
    struct Worker {
        std::optional<int64_t> position;
        std::optional<int64_t> second;
        int32_t kind = 0; // 1 writer, 0 reader
        bool flag = false;
    };
    std::vector<Range> ranges;
    std::vector<int64_t> positions;
    std::vector<Worker> workers;
    void Clear() {
        ranges.clear();
        positions.clear();
        workers.clear();
    }
};
// The transfer state the activity registry stores.
using TransferState = ProviderStatus;

class Provider {
public:
    Provider() = default;
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    virtual ~Provider() = default;
    // 0 undetermined, 1 seekable, 2 not seekable.
    virtual int32_t Seekable() = 0;
    // Empty when no reader (writer) can be made.
    virtual ReaderPtr CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr& options) = 0;
    virtual WriterPtr CreateWriter(int64_t offset, const Token& token, const ctx::ContextPtr& options) = 0;
    // -1 while undetermined; -9 without the underlying provider.
    virtual int64_t Size(const Token& token) = 0;
    virtual std::string Url() = 0;
    virtual void GetStatus(ProviderStatus& status) = 0;
};
using ProviderPtr = std::shared_ptr<Provider>;

} // namespace data::provider

namespace data::provider::notify {

class Source;
class Stream;

enum EventKind : int32_t {
    Size = 0,
    StatusChanged = 1,
    AddChild = 2,
    Closed = 3,
    HttpResponse = 4,
    Error = 5
};
enum Direction : int32_t { Up = 0, Down = 1, CoParents = 2, OwnSink = 3 };

// Payloads: int64_t (Size), int32_t (StatusChanged), shared_ptr<Stream>
// (AddChild), inet::Response (HttpResponse), std::string (Error).
struct Event {
    int32_t kind = 0;
    std::any payload;
    std::shared_ptr<Source> origin;
};

struct NodeInfo {
    std::string name;
    std::map<std::string, std::string> properties;
    std::vector<NodeInfo> children;
};

namespace sink {
class Sink {
public:
    virtual ~Sink() = default;
    // True when consumed: the event goes no further. Any thread.
    virtual bool Handle(Event& event) = 0;
    virtual std::map<std::string, std::string> Properties() { return {}; }
};
} // namespace sink

class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;
    virtual std::shared_ptr<Source> CreateChild(const std::string& name) = 0;
    virtual NodeInfo Describe() = 0;
    // True when some sink consumed it. Throws std::bad_any_cast for an
    // AddChild whose payload is not a Stream.
    virtual bool Post(Event& event, Direction direction) = 0;
};

class Source {
public:
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    virtual ~Source() = default;
    virtual void AddParent(const std::shared_ptr<Stream>& parent) = 0;
    // Held weakly.
    virtual void SetSink(const std::shared_ptr<sink::Sink>& sink) = 0;
    virtual std::shared_ptr<Stream> AsStream() = 0;
};

using SourcePtr = std::shared_ptr<Source>;
using StreamPtr = std::shared_ptr<Stream>;

} // namespace data::provider::notify

namespace data::provider {

// Who names the URL of an open: the plug-in's own code, a local item (a
// file the user added), or outside input (a web page, a playlist, a site's
// answer). Outside input reaches only http and https; a local item also
// "file"; the kind prefixes and the file-, tmp and feed schemes are for the
// plug-in's own callers.
enum class Origin : int32_t { Own = 0, Local = 1, Remote = 2 };

using Creator = std::function<ProviderPtr(const std::string& url, const notify::SourcePtr& node,
                                          const std::shared_ptr<ctx::Mutable>& options)>;

class Factory : public service_base {
    TAM_SERVICE_INTERFACE(Factory, service_base,
                          {0x0E9A0F32, 0x1AB6, 0x4C73, {0xA2, 0x95, 0x0E, 0xB0, 0xC3, 0xBA, 0xFF, 0xE2}})
public:
    // 3. Appends a registration; the pattern must match the whole scheme.
    // Throws boost::regex_error for a bad pattern. Any thread.
    virtual void Register(int32_t priority, const std::string& kind, const std::string& scheme_pattern,
                          Creator creator) = 0;
    // 4. The provider for url, or empty. parent and options may be empty.
    // Creators re-enter on the same thread. Any thread.
    virtual ProviderPtr Open(const std::string& url, const notify::StreamPtr& parent,
                             const ctx::ContextPtr& options, Origin origin = Origin::Own) = 0;
    // 5. A new node "root" with the sink (held weakly), owned by the caller.
    virtual notify::StreamPtr CreateRoot(const std::shared_ptr<notify::sink::Sink>& sink) = 0;
    // 6. Every later Open applies the hooks, in order, to its private bag.
    virtual void AddOptionsHook(std::function<void(ctx::Mutable&)> hook) = 0;
};

// The factory of the module (also reached by its GUID).
Factory& TheFactory();

// The location part of a file-like URL: the text after "://", or after a
// leading "file:///" (any case).
std::string LocationOf(const std::string& url);

} // namespace data::provider
