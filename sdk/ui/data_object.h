// Data objects: what drag and drop and the clipboard carry. An object offers
// blocks of bytes under format names; a reader asks whether a format is there
// and takes its bytes. The player's own objects (tracks, playlists) and the
// objects made from another program's data share this one interface, so the
// window layer only moves bytes between it and the desktop's toolkit.
//
// Format names are the ones the program has always used ("CF_HDROP" for a
// file list, "CF_UNICODETEXT" for text, the registered names of the player's
// own formats); the desktop's MIME types map onto them (see the MIME adapters
// at the end).
//
// Reference counted; made and read on the main thread, like the windows that
// exchange them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "sdk/service/service.h"

// What an operation of a data object answers. Every failure has its own case,
// so a reader can tell a missing format from a bad index or damaged data.
enum class data_result : uint8_t {
    ok,
    same_format,          // the canonical form is the request itself
    bad_format,           // the format is not offered
    bad_index,            // the item index does not fit the format
    bad_medium,           // neither memory nor stream was asked for
    unexpected,           // damaged data, or a failure inside the object
    failed,               // nothing usable
    not_implemented,      // the object does not do this
    invalid_argument,     // a missing or invalid argument
    out_of_memory,        //
    medium_full,          // the caller's stream took fewer bytes
    no_interface,         // the object does not implement the interface asked
    advise_not_supported, // change notifications are not offered
};

inline bool data_succeeded(data_result r) {
    return r == data_result::ok || r == data_result::same_format;
}
// A short English name of the result, for messages.
const char* data_result_name(data_result r);
// The result an exception being handled stands for: out of memory, an
// invalid argument (zcl::exception_invalid_params), else unexpected. Call
// inside a catch block only.
data_result data_result_of_current_exception() noexcept;
// Runs f, whose result is returned; an exception becomes its result.
template <typename F> data_result data_guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return data_result_of_current_exception();
    }
}

// How a block is handed out: as one memory block or as a stream positioned at
// its end. A request may allow both (bits).
namespace data_medium {
inline constexpr uint32_t memory = 1;
inline constexpr uint32_t stream = 4;
} // namespace data_medium

// The aspect every format of the player is offered with.
inline constexpr uint32_t data_aspect_content = 1;

// Names of the standard formats.
inline constexpr const char* data_format_file_list = "CF_HDROP";          // file-list block, below
inline constexpr const char* data_format_unicode_text = "CF_UNICODETEXT"; // UTF-16 with its NUL
inline constexpr const char* data_format_url_wide = "UniformResourceLocatorW";
inline constexpr const char* data_format_url_ansi = "UniformResourceLocator";
inline constexpr const char* data_format_drop_effect = "Preferred DropEffect";

// Drop effects.
namespace drop_effect {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t copy = 1;
inline constexpr uint32_t move = 2;
inline constexpr uint32_t link = 4;
} // namespace drop_effect

// One request or one offered format.
struct data_format {
    std::string name;
    uint32_t aspect = data_aspect_content;
    int32_t index = -1; // -1: the whole data; else an item of a format with several
    uint32_t medium = data_medium::memory;

    data_format() = default;
    data_format(std::string format_name, int32_t item = -1, uint32_t media = data_medium::memory)
        : name(std::move(format_name)), index(item), medium(media) {}
};

class data_object : public service_base {
    TAM_SERVICE_INTERFACE(data_object, service_base,
                          {0x2A9F61D4, 0x7C0B, 0x4E35, {0xA1, 0x58, 0x3D, 0x92, 0x6E, 0x0F, 0xB4, 0x17}})
public:
    using ptr = service_ptr_t<data_object>;

    // Position 3. The block of the format into out (replaced). Never throws.
    virtual data_result get_data(const data_format& format, std::vector<uint8_t>& out) = 0;
    // Position 4. Whether get_data would serve the format, without rendering.
    virtual data_result query_get_data(const data_format& format) = 0;
    // Position 5. Stores a block under (name, aspect, index), replacing one
    // stored under the same key; later requests for it are served.
    virtual data_result set_data(const data_format& format, std::vector<uint8_t> bytes) = 0;
    // Position 6. The formats offered, each once per medium it is served by.
    virtual data_result enum_formats(std::vector<data_format>& out) = 0;
};

// A data object that serves what was stored in it: the base of the player's
// own objects, and on its own the object that data from another program is
// put into. Blocks are kept in key order (name, then aspect, then index).
class data_object_store : public data_object {
public:
    data_result get_data(const data_format& format, std::vector<uint8_t>& out) override;
    data_result query_get_data(const data_format& format) override;
    data_result set_data(const data_format& format, std::vector<uint8_t> bytes) override;
    data_result enum_formats(std::vector<data_format>& out) override;

protected:
    // The three steps a derived object replaces; these serve the store.
    virtual data_result render(const data_format& format, std::vector<uint8_t>& out);
    virtual data_result check(const data_format& format);
    virtual void list_formats(std::vector<std::string>& out);
    // Each distinct stored name once, in key order.
    void list_stored_formats(std::vector<std::string>& out) const;

private:
    using key = std::tuple<std::string, uint32_t, int32_t>;
    std::map<key, std::vector<uint8_t>> m_store;
};

// A new empty data_object_store.
data_object::ptr data_object_create_store();

// ---- Reading any data object ----

// Whether the format can be read whole (index -1), by memory or else by
// stream.
bool data_object_has(data_object& object, const char* format);
// The whole block of the format; false when it cannot be read.
bool data_object_read(data_object& object, const char* format, std::vector<uint8_t>& out);

// CF_UNICODETEXT blocks: UTF-16 with its NUL, and back (up to the first NUL).
std::vector<uint8_t> unicode_text_block(const std::string& text);
std::string text_of_unicode_block(const std::vector<uint8_t>& block);

// ---- The file-list block ----
//
// A 20-byte header {offset of the list u32 = 20, x i32, y i32, non-client u32,
// wide u32} and then the paths, each followed by its NUL, and one more NUL
// ending the list; wide lists are UTF-16, others 8-bit text in the legacy code
// page. Integers little-endian.

// A wide list of the paths.
std::vector<uint8_t> file_list_block(const std::vector<std::string>& paths);

// Decodes a file-list block into out (appended), returning how many texts out
// holds. A block shorter than its header, or whose list offset lies outside
// [20, size], throws tamberlyne_io::exception_io_data. A string runs to its
// NUL or to the end of the block; an empty string or the end of the block
// ends the list. Items that name shell objects of another system
// ("win-shell://" and an identifier) have no meaning here and are kept as
// they came.
std::size_t shellop_decode_items(const void* block, std::size_t size, std::vector<std::string>& out);

// ---- The desktop's MIME types ----
//
// text/uri-list          <-> the file list (file:// URIs for paths)
// text/plain;charset=utf-8 <-> CF_UNICODETEXT
// application/x-tamberlyne-kbl <-> the player's KBL image of tracks

inline constexpr const char* mime_uri_list = "text/uri-list";
inline constexpr const char* mime_text_utf8 = "text/plain;charset=utf-8";
inline constexpr const char* mime_kbl_image = "application/x-tamberlyne-kbl";
// The registered name of the KBL image of tracks.
inline constexpr const char* data_format_kbl_tracks = "{0A40946C-5C1B-4d6c-8A6F-19FC5941FE32}";

// The MIME types the object can give, in the order above.
std::vector<std::string> data_object_mime_types(data_object& object);
// The object's data in a MIME type; false when it has none.
bool data_object_export_mime(data_object& object, const std::string& mime, std::vector<uint8_t>& out);
// An object holding data that arrived from another program in MIME types.
// Types other than the three above are ignored.
data_object::ptr data_object_from_mime(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& data);

// "file://" and the path with the bytes outside the unreserved set and '/'
// percent-encoded; and back (false for anything but a local file URI).
std::string file_uri_from_path(const std::string& path);
bool path_from_file_uri(const std::string& uri, std::string& path);
