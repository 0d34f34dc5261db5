// Conveniences over the configuration store: change notifications by
// function and GUID values.
#include "sdk/config/config_store.h"

#include <cctype>
#include <string_view>

#include "foundation/zcl/format.h"

namespace tlyn {

std::unique_ptr<config_change_listener_adapter>
configStore_addNotifyFunction(configStore::ptr store, const char* key, std::function<void()> fn) {
    return std::make_unique<config_change_listener_adapter>(std::move(store), key, std::move(fn));
}

std::unique_ptr<config_change_listener_adapter> configStore_addNotifyFunction(const char* key,
                                                                              std::function<void()> fn) {
    return configStore_addNotifyFunction(std_api_get<configStore>(), key, std::move(fn));
}

namespace {
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" with hexadecimal digits, optionally
// in braces.
bool is_guid_text(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}
} // namespace

GUID getConfigGUID(configStore& store, const char* key, const GUID& defaultValue) {
    const std::string text = store.getConfigStringText(key);
    if (!is_guid_text(text)) return defaultValue;
    return zcl::text_to_guid(text.c_str());
}

void setConfigGUID(configStore& store, const char* key, const GUID& value) {
    store.setConfigString(key, zcl::guid_to_text(value).c_str());
}

} // namespace tlyn
