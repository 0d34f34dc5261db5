/*
 * Builds the two ICU tables separately, each on first use, so text that needs no collation or
 * number formatting leaves the locale table unopened.
 */
#include "platform/system/icu_library.h"

namespace platform {

namespace {

const icu_common_api& common_table() {
    static const icu_common_api api;
    return api;
}

const icu_locale_api& locale_table() {
    static const icu_locale_api api;
    return api;
}

} // namespace

const icu_common_api* icu_common() {
    const icu_common_api& api = common_table();
    return api.library.loaded() ? &api : nullptr;
}

const icu_locale_api* icu_locale() {
    const icu_locale_api& api = locale_table();
    return api.library.loaded() ? &api : nullptr;
}

// Opens a table that has not been used yet; the locale table is looked at only when the common one
// loaded.
std::string icu_error() {
    if (!common_table().library.loaded()) return common_table().library.error();
    if (!locale_table().library.loaded()) return locale_table().library.error();
    return {};
}

} // namespace platform
