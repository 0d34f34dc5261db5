// The test sets of the provider chain editors: for each item of the
// analysis cache, the best stream by the current quality setting, offered
// once per provider. Every medium is a copy: the cache's own media are never
// changed.
#pragma once

#include <vector>

#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/tasks/history.h"

namespace sa {
// A provider of a stored item's fields and URL.
std::shared_ptr<PropertiesProvider> MakePropertiesProvider(const std::string& url,
                                                           const std::map<Property, std::string>& properties);
} // namespace sa

namespace cr {
// One entry per record of the history, newest first: its title and copies
// of its media, each given the record's properties provider.
std::vector<TestEntry> CollectHistoryTests(history::History& history);
} // namespace cr

namespace provider {

// std::runtime_error "There are no tracks in analysis cache" for an empty
// cache, std::logic_error "no streams matched quality settings" when the
// quality criterion leaves nothing of any entry; the repository's errors.
std::vector<cr::TestEntry> AudioDecoderTestSet();
std::vector<cr::TestEntry> VideoDownloaderTestSet();

// The same over a given history and quality criterion name.
std::vector<cr::TestEntry> AudioDecoderTestSet(history::History& history, const std::string& quality);
std::vector<cr::TestEntry> VideoDownloaderTestSet(history::History& history, const std::string& quality);

} // namespace provider
