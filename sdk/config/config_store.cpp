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

namespace {
// Numbers have no "absent" answer: a name holds one when two different
// defaults read back the same.
bool find_int(configStore& store, const char* name, int64_t& out) {
    out = store.getConfigInt(name, 0);
    return out == store.getConfigInt(name, 1);
}
bool find_float(configStore& store, const char* name, double& out) {
    out = store.getConfigFloat(name, 0.0);
    return out == store.getConfigFloat(name, 1.0);
}
} // namespace

void moveConfigSetting(configStore& store, const char* from, const char* to) {
    int64_t number = 0, ignored_number = 0;
    if (find_int(store, from, number)) {
        if (!find_int(store, to, ignored_number)) store.setConfigInt(to, number);
        store.deleteConfigInt(from);
    }
    double real = 0, ignored_real = 0;
    if (find_float(store, from, real)) {
        if (!find_float(store, to, ignored_real)) store.setConfigFloat(to, real);
        store.deleteConfigFloat(from);
    }
    if (string::ptr text = store.getConfigString(from, nullptr); text.is_valid()) {
        if (!store.getConfigString(to, nullptr).is_valid()) store.setConfigString(to, text->c_str());
        store.deleteConfigString(from);
    }
    if (memBlock::ptr block = store.getConfigBlob(from, nullptr); block.is_valid()) {
        if (!store.getConfigBlob(to, nullptr).is_valid()) store.setConfigBlob(to, block);
        store.deleteConfigBlob(from);
    }
}

} // namespace tlyn
