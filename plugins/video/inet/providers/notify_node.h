// A notification node: the Stream face for parents and callers, the Source
// face for the provider that owns it. Links to parents, children and the
// sink are weak; an event travels Up to the callers, Down to inner
// providers, sideways to the other users of a shared provider (CoParents),
// or to one sink (OwnSink), and stops at the first sink that consumes it.
//
// Threads: any. One lock guards the two link lists and is held only to copy
// or change them, never while a sink or another node is called.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/inet/providers/data_provider.h"

namespace data::provider::notify {

class Node final : public Stream, public Source, public std::enable_shared_from_this<Node> {
public:
    explicit Node(std::string name) : m_name(std::move(name)) {}
    ~Node() override;
    static std::shared_ptr<Node> Create(const std::string& name) { return std::make_shared<Node>(name); }

    SourcePtr CreateChild(const std::string& name) override;
    NodeInfo Describe() override;
    bool Post(Event& event, Direction direction) override;

    void AddParent(const StreamPtr& parent) override;
    void SetSink(const std::shared_ptr<sink::Sink>& sink) override;
    StreamPtr AsStream() override { return shared_from_this(); }

private:
    using Links = std::vector<std::weak_ptr<Stream>>;
    Links snapshot(const Links& list);

    const std::string m_name;
    std::mutex m_lock; // guards m_parents and m_children
    Links m_parents;
    Links m_children;
    std::mutex m_sinkLock; // guards the weak reference itself
    std::weak_ptr<sink::Sink> m_sink;
};

} // namespace data::provider::notify
