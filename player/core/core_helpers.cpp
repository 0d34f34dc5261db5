/*
 * Small free functions that wrap lookups, object creation and text building for the rest of the
 * program. They differ in how they report failure: the extension test and the map lookup return
 * false, the path lookup throws, and service creation goes to uBugCheck. The shell getter hands
 * out one static object that does no reference counting.
 */
#include "player/core/core_helpers.h"

#include <cstring>

#include "platform/shared/bugcheck.h"
#include "sdk/core_api.h"
#include "sdk/exceptions.h"

namespace core_helpers {

namespace {
// Equal when every byte matches, ASCII letters without regard to case.
bool equals_ascii_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        // Reached only when both bytes are equal, so a zero here ends both strings. "jp" against
        // "jpg" has already failed on 0 against 'g', and neither string is read past its end.
        if (x == 0) return true;
    }
}
} // namespace

bool is_image_extension(const char* extension) {
    static const char* const types[] = {"jpg", "jpeg", "jpe",  "bmp", "tif",  "tiff",
                                        "png", "gif",  "webp", "jxl", "heic", "avif"};
    // The extension is expected without its dot: "JPG" matches "jpg", but ".jpg" fails on its
    // first byte.
    if (extension == nullptr) return false;
    for (const char* type : types) {
        if (equals_ascii_nocase(extension, type)) return true;
    }
    return false;
}

bool service_map_lookup(const service_map& map, const GUID& guid, service_ptr& out) {
    auto it = map.find(guid);
    // On a miss, out keeps what it held before.
    if (it == map.end()) return false;
    out = it->second;
    return true;
}

tamberlyne_io::filesystem::ptr filesystem_for_path_checked(const char* path) {
    tamberlyne_io::filesystem::ptr out;
    if (!tamberlyne_io::filesystem_for_path(out, path))
        throw tamberlyne_io::exception_io_no_handler_for_path();
    return out;
}

tlyn::memBlock::ptr refcounted_block_from_bytes(const void* bytes, std::size_t length) {
    return tlyn::makeMemBlock(bytes, length);
}

void service_enumerator_create_checked(service_class_ref cls, std::size_t index, service_ptr& out) {
    service_ptr created;
    if (g_core_api == nullptr || !g_core_api->create_service(created, cls, index)) uBugCheck();
    out = created;
}

std::string noInfo_verboten_text() {
    return TLYN_BugCheck_message("tlyn::noInfo_t::verboten");
}

std::string join_with_tab(const char* a, const char* b) {
    std::string out(a ? a : "");
    out += '\t';
    out += b ? b : "";
    return out;
}

namespace {
// Stands for the shell's singleton until the shell itself registers one; it
// only answers the shell's three class GUIDs.
class ui_shell_object final : public service_base {
public:
    // The one instance is a static inside ui_shell_service_get, so both counts are a constant 1
    // and release must never delete it.
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid == ui_shell_service_guid || guid == ui_shell_service_v2_guid ||
            guid == ui_shell_service_v3_guid) {
            out = this;
            return true;
        }
        return false;
    }
};
} // namespace

void ui_shell_service_get(service_ptr& out) {
    static ui_shell_object instance;
    out = &instance;
}

} // namespace core_helpers
