// The fake column-UI host (sdk/testing/panel_host.h) with what the plug-in's
// panels need besides: an empty analysis cache. Header only; main thread.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/video/tasks/history.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/panel_host.h"

namespace cui_host {

// An empty analysis cache, for a program that does not start the plug-in's
// own: the Analysis Cache panel's tree with no entries.
class EmptyCache : public history::History {
public:
    void AddCallback(history::Callback*) override {}
    void RemoveCallback(history::Callback*) override {}
    void Wipe() override {}
    void Establish(history::Item&, bool, tamberlyne_io::abort_callback&) override {}
    std::vector<history::Item> GetAll() override { return {}; }
    history::Item GetAt(std::size_t) override { throw std::out_of_range("empty cache"); }
    bool Find(const zu::ItemInfo&, history::Item*) override { return false; }
    sa::MediaPtr FindMedium(const std::string&, zu::ItemInfo&, std::string&) override { return nullptr; }
};

} // namespace cui_host
