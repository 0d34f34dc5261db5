// Event routing between notification nodes.
#include "plugins/video/inet/providers/notify_node.h"

namespace data::provider::notify {

// Both lists are swapped out under the lock and walked without it, as Post on a neighbour takes
// that neighbour's own lock. By now weak links to this node have expired, which is how the Closed
// branch of Post finds the entry to erase.
Node::~Node() {
    Links parents, children;
    {
        std::lock_guard lock(m_lock);
        parents.swap(m_parents);
        children.swap(m_children);
    }
    // Each side drops its dead link to this node.
    for (auto& weak : parents) {
        if (auto parent = weak.lock()) {
            Event closed{Closed, {}, {}};
            parent->Post(closed, Up);
        }
    }
    for (auto& weak : children) {
        if (auto child = weak.lock()) {
            Event closed{Closed, {}, {}};
            child->Post(closed, Down);
        }
    }
}

// AddParent stores the link in the child and posts AddChild back here, so both sides are linked on
// return. Links are weak: the returned pointer is what keeps the child alive.
SourcePtr Node::CreateChild(const std::string& name) {
    auto child = Create(name);
    child->AddParent(shared_from_this());
    return child;
}

NodeInfo Node::Describe() {
    NodeInfo info;
    info.name = m_name;
    std::shared_ptr<sink::Sink> sink;
    {
        std::lock_guard lock(m_sinkLock);
        sink = m_sink.lock();
    }
    if (sink) info.properties = sink->Properties();
    for (auto& weak : snapshot(m_children)) {
        if (auto child = weak.lock()) info.children.push_back(child->Describe());
    }
    return info;
}

// The list is taken by reference and read only once the lock is held, so callers can pass a member
// without locking first.
Node::Links Node::snapshot(const Links& list) {
    std::lock_guard lock(m_lock);
    return list;
}

bool Node::Post(Event& event, Direction direction) {
    if (event.kind == AddChild) {
        auto child = std::any_cast<StreamPtr>(event.payload);
        std::lock_guard lock(m_lock);
        m_children.push_back(child);
        return true;
    }
    if (event.kind == Closed) {
        std::lock_guard lock(m_lock);
        // An event going Up came from a child, so the dead link is among the children; otherwise
        // it is among the parents. One entry goes per event, matching the one event the destructor
        // posts per link.
        Links& list = direction == Up ? m_children : m_parents;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->expired()) {
                list.erase(it);
                break;
            }
        }
        return true;
    }
    bool skipOwnSink = false;
    if (!event.origin) {
        event.origin = shared_from_this();
        // The node where an event starts becomes its origin and its own sink is passed over, so a
        // sender does not hear itself.
        skipOwnSink = true;
    } else if (direction == CoParents) {
        // If A and B share child S, A's CoParents event goes down to S, which offers it to B's
        // sink and skips A.
        StreamPtr origin = event.origin->AsStream();
        bool consumed = false;
        for (auto& weak : snapshot(m_parents)) {
            auto parent = weak.lock();
            if (!parent || parent == origin) continue;
            if (parent->Post(event, OwnSink)) {
                consumed = true;
                break;
            }
        }
        return consumed;
    }
    if (!skipOwnSink) {
        std::shared_ptr<sink::Sink> sink;
        {
            std::lock_guard lock(m_sinkLock);
            sink = m_sink.lock();
        }
        if (sink && sink->Handle(event)) return true;
    }
    if (direction == OwnSink) return false;
    for (auto& weak : snapshot(direction == Up ? m_parents : m_children)) {
        if (auto next = weak.lock()) {
            if (next->Post(event, direction)) return true;
        }
    }
    return false;
}

void Node::AddParent(const StreamPtr& parent) {
    {
        std::lock_guard lock(m_lock);
        m_parents.push_back(parent);
    }
    // The payload must be wrapped as StreamPtr: Post casts to exactly that type, and a pointer to
    // Node would make any_cast throw.
    Event added{AddChild, StreamPtr(shared_from_this()), shared_from_this()};
    parent->Post(added, OwnSink);
}

void Node::SetSink(const std::shared_ptr<sink::Sink>& sink) {
    std::lock_guard lock(m_sinkLock);
    m_sink = sink;
}

} // namespace data::provider::notify
