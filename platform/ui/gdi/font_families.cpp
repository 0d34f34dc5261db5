// Font families from Pango's default font map.
#include "platform/ui/gdi/font_families.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>

#include "platform/system/shared_library.h"

namespace ui {

namespace {

// Lists the installed font families through Pango entry points that are looked up in the shared
// library at run time. font_families goes through api(), which builds the table once and checks
// the library on each call, then sorts the names and drops those that differ only in case.
struct family_api {
    platform::shared_library library{"libpangocairo-1.0.so.0", "Font lists"};
    TAM_LIBRARY_ENTRY(g_free)
    TAM_LIBRARY_ENTRY(pango_cairo_font_map_get_default)
    TAM_LIBRARY_ENTRY(pango_font_family_get_name)
    TAM_LIBRARY_ENTRY(pango_font_map_list_families)
};

const family_api& api() {
    static const family_api instance;
    instance.library.check();
    return instance;
}

bool less_ignoring_case(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // tolower is undefined for negative values, which bytes of non-ASCII names can have as
        // plain char.
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    return !less_ignoring_case(a, b) && !less_ignoring_case(b, a);
}

} // namespace

std::vector<std::string> font_families() {
    const family_api& p = api();
    PangoFontFamily** families = nullptr;
    int count = 0;
    // The default map belongs to the thread; it is not released here.
    p.pango_font_map_list_families(p.pango_cairo_font_map_get_default(), &families, &count);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        if (const char* name = p.pango_font_family_get_name(families[i]); name && *name) names.emplace_back(name);
    // Only the array is the caller's to free; the families in it belong to the font map.
    p.g_free(families);
    std::sort(names.begin(), names.end(), less_ignoring_case);
    // unique removes neighbours only, so it relies on the sort using the same comparison.
    names.erase(std::unique(names.begin(), names.end(), equal_ignoring_case), names.end());
    return names;
}

} // namespace ui
