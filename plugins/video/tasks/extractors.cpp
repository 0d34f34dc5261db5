// Asking the registered extractor factories.
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

// Asks the enumerated factories one after another and returns the first provider made, so an
// earlier factory wins over a later one. The two lookups differ only in factory class and in sure,
// which page factories receive unchanged.
std::shared_ptr<FeedProvider> FindFeedProvider(const util::Url& url, bool, std::string* name) {
    service_enum_t<FeedFactory> factories;
    service_ptr_t<FeedFactory> factory;
    while (factories.next(factory)) {
        if (auto provider = factory->Test(url)) {
            if (name) *name = factory->Name();
            return provider;
        }
    }
    return nullptr;
}

std::shared_ptr<PageProvider> FindPageProvider(const util::Url& url, bool sure, std::string* name) {
    service_enum_t<PageFactory> factories;
    service_ptr_t<PageFactory> factory;
    while (factories.next(factory)) {
        if (auto provider = factory->Test(url, sure)) {
            if (name) *name = factory->Name();
            return provider;
        }
    }
    return nullptr;
}

} // namespace task::extractor
