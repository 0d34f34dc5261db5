// The stored-block data object, the two reads every reader of data objects
// uses, the file-list block and the MIME adapters.
#include "sdk/ui/data_object.h"

#include <cstring>
#include <new>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "sdk/service/exceptions.h"

// Gives a fixed English text for a result. The pointer is to a string literal, so callers neither
// free nor copy it, and a value without a case gives "unknown" rather than null.
const char* data_result_name(data_result r) {
    switch (r) {
    case data_result::ok:
        return "success";
    case data_result::same_format:
        return "same format";
    case data_result::bad_format:
        return "format not offered";
    case data_result::bad_index:
        return "invalid item index";
    case data_result::bad_medium:
        return "invalid medium";
    case data_result::unexpected:
        return "unexpected data";
    case data_result::failed:
        return "failed";
    case data_result::not_implemented:
        return "not implemented";
    case data_result::invalid_argument:
        return "invalid argument";
    case data_result::out_of_memory:
        return "out of memory";
    case data_result::medium_full:
        return "medium full";
    case data_result::no_interface:
        return "no such interface";
    case data_result::advise_not_supported:
        return "notifications not supported";
    }
    return "unknown";
}

// ---- The stored-block object ----

namespace {

// The medium is a bit mask: one served bit is enough, whatever other bits are set, and a mask of 0
// is refused.
bool medium_served(uint32_t medium) {
    return (medium & (data_medium::memory | data_medium::stream)) != 0;
}

} // namespace

// Call only from within a catch handler: the bare throw raises the exception being handled again
// so that it can be sorted by type, and with none active it would end the program. Exceptions of
// other types become unexpected.
data_result data_result_of_current_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return data_result::out_of_memory;
    } catch (const zcl::exception_invalid_params&) {
        return data_result::invalid_argument;
    } catch (...) {
        return data_result::unexpected;
    }
}

// Renders into a local block and moves it to out only on success, so after bad_format or an
// exception the caller's buffer still has its old content.
data_result data_object_store::get_data(const data_format& format, std::vector<uint8_t>& out) {
    if (!medium_served(format.medium)) return data_result::bad_medium;
    return data_guarded([&] {
        std::vector<uint8_t> block;
        const data_result r = render(format, block);
        if (r == data_result::ok) out = std::move(block);
        return r;
    });
}

// Answers whether get_data would find the format, without copying a block. The medium is tested
// before the store is searched, so an unserved medium gives bad_medium even for an absent format.
data_result data_object_store::query_get_data(const data_format& format) {
    if (!medium_served(format.medium)) return data_result::bad_medium;
    return data_guarded([&] { return check(format); });
}

data_result data_object_store::set_data(const data_format& format, std::vector<uint8_t> bytes) {
    if (!medium_served(format.medium)) return data_result::bad_medium;
    return data_guarded([&] {
        // Replaces a block already stored under the same name, aspect and index. The medium is not
        // part of the key, so a block set by memory is also found by stream.
        m_store[key(format.name, format.aspect, format.index)] = std::move(bytes);
        return data_result::ok;
    });
}

data_result data_object_store::enum_formats(std::vector<data_format>& out) {
    return data_guarded([&] {
        // Names are collected before out is cleared, so a failure while listing leaves the
        // caller's list as it was.
        std::vector<std::string> names;
        list_formats(names);
        out.clear();
        // Each format by memory and by stream, so a reader that takes only
        // one of them finds it.
        for (const std::string& name : names) {
            out.emplace_back(name, -1, data_medium::memory);
            out.emplace_back(name, -1, data_medium::stream);
        }
        return data_result::ok;
    });
}

data_result data_object_store::render(const data_format& format, std::vector<uint8_t>& out) {
    const auto it = m_store.find(key(format.name, format.aspect, format.index));
    if (it == m_store.end()) return data_result::bad_format;
    out = it->second;
    return data_result::ok;
}

data_result data_object_store::check(const data_format& format) {
    return m_store.count(key(format.name, format.aspect, format.index)) ? data_result::ok
                                                                        : data_result::bad_format;
}

void data_object_store::list_formats(std::vector<std::string>& out) {
    list_stored_formats(out);
}

// Appends each stored name once, though a name may have several blocks that differ in aspect or
// index. Only the previous name is compared, which relies on entries of one name being neighbours
// in m_store. The pointer to that name stays valid because the loop does not change the map.
void data_object_store::list_stored_formats(std::vector<std::string>& out) const {
    const std::string* last = nullptr;
    for (const auto& [k, block] : m_store) {
        const std::string& name = std::get<0>(k);
        if (last && *last == name) continue;
        out.push_back(name);
        last = &name;
    }
}

data_object::ptr data_object_create_store() {
    return new service_impl_t<data_object_store>();
}

// ---- Reading ----

bool data_object_has(data_object& object, const char* format) {
    // Only bad_medium leads to the second question, by stream. Any other failure is about the
    // format itself and counts as not offered.
    data_result r = object.query_get_data(data_format(format, -1, data_medium::memory));
    if (r == data_result::bad_medium) r = object.query_get_data(data_format(format, -1, data_medium::stream));
    return r == data_result::ok;
}

// Asks by memory only, and folds every failure into false; use get_data directly where the reason
// matters.
bool data_object_read(data_object& object, const char* format, std::vector<uint8_t>& out) {
    return object.get_data(data_format(format, -1, data_medium::memory), out) == data_result::ok;
}

// ---- File-list block ----

namespace {

// The header is five 32-bit fields, 5 * 4 = 20 bytes: the offset of the first path, three fields
// written as 0, and the flag for 16-bit text.
constexpr std::size_t file_list_header = 20;

// Builds the little-endian value byte by byte, so p needs no alignment and the host's byte order
// does not matter. Each byte is widened to unsigned before its shift, which keeps a high top byte
// out of a sign bit.
uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u16(std::vector<uint8_t>& out, char16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

} // namespace

// Writes the header, then each path as UTF-16 with a closing null, then one more null that ends
// the list. The single path "/a" takes 20 + 6 + 2 = 28 bytes, and no paths give 22. Paths must not
// be empty, because an empty entry is what marks the end for shellop_decode_items.
std::vector<uint8_t> file_list_block(const std::vector<std::string>& paths) {
    std::vector<uint8_t> out;
    put_u32(out, file_list_header);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 1);
    for (const std::string& path : paths) {
        for (char16_t unit : zcl::wstring_from_utf8(path.data(), path.size()))
            put_u16(out, unit);
        put_u16(out, 0);
    }
    put_u16(out, 0);
    return out;
}

// Appends the paths of a file-list block to out, as UTF-8, and returns the size of out, which
// includes entries it held before the call. A malformed header throws before anything is appended.
// A missing code page throws from within the loop, so earlier paths may already be in out.
std::size_t shellop_decode_items(const void* block, std::size_t size, std::vector<std::string>& out) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    if (size < file_list_header)
        throw tamberlyne_io::exception_io_data("The file list is shorter than its header");
    const uint32_t offset = read_u32(bytes);
    // An offset equal to size passes and yields no paths. One below 20 would read header fields as
    // text.
    if (offset < file_list_header || offset > size)
        throw tamberlyne_io::exception_io_data("The file list starts outside its block");
    const bool wide = read_u32(bytes + 16) != 0;
    std::size_t at = offset;
    if (wide) {
        // Two bytes must remain for each unit, so a stray last byte is ignored and a final path
        // without its null is still kept.
        while (at + 2 <= size) {
            std::u16string text;
            while (at + 2 <= size) {
                const char16_t unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
                at += 2;
                if (unit == 0) break;
                text.push_back(unit);
            }
            // Empty text means the closing null was read where a path would start, or that the
            // block ended there.
            if (text.empty()) break;
            out.emplace_back(zcl::stringLite_from_utf16(text.data(), text.size()).c_str());
        }
    } else {
        while (at < size) {
            const std::size_t start = at;
            while (at < size && bytes[at] != 0)
                ++at;
            if (at == start) break;
            const auto converted = uConvertFromCodepage(
                std::string_view(reinterpret_cast<const char*>(bytes + start), at - start));
            if (!converted)
                throw tamberlyne_io::exception_io_data("The file list's code page is not available");
            out.push_back(*converted);
            // Steps over the null after a path; a path cut off by the end of the block has none to
            // step over.
            if (at < size) ++at;
        }
    }
    return out.size();
}

// ---- URIs ----

std::string file_uri_from_path(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        // Letters, digits, the four marks and the slash stay as they are; every other byte becomes
        // a percent sign and two hex digits. "/a b" becomes "/a%20b" after the prefix, and a UTF-8
        // character of several bytes becomes several such groups. The unsigned type of c keeps c
        // >> 4 within 0 to 15 for bytes above 0x7F.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Accepts only local file URIs, with the scheme in either case, and sets path only when it returns
// true. A host other than localhost leaves no leading slash after the prefix and gives false.
bool path_from_file_uri(const std::string& uri, std::string& path) {
    if (uri.size() < 7 || zcl::utf8_prefix_nocase(uri.c_str(), "file://") == nullptr) return false;
    std::string rest = uri.substr(7);
    // "file://localhost/x" names the same file as "file:///x".
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return false;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Decodes only a percent sign followed by two hex digits: "%41" gives 4 * 16 + 1 = 65, the
        // letter A. An incomplete group such as "%4" at the end, or "%zz", is copied as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && value(rest[i + 1]) >= 0 && value(rest[i + 2]) >= 0) {
            out.push_back(static_cast<char>(value(rest[i + 1]) * 16 + value(rest[i + 2])));
            i += 2;
        } else {
            out.push_back(rest[i]);
        }
    }
    path = std::move(out);
    return true;
}

// ---- Text blocks ----

std::string text_of_unicode_block(const std::vector<uint8_t>& block) {
    std::u16string units;
    // Testing i + 1 rather than subtracting from the size keeps an empty block from wrapping
    // around, and drops an odd last byte. Text ends at the first null or, without one, at the end
    // of the block.
    for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(block[i] | block[i + 1] << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return zcl::stringLite_from_utf16(units.data(), units.size()).c_str();
}

std::vector<uint8_t> unicode_text_block(const std::string& text) {
    std::vector<uint8_t> out;
    for (char16_t unit : zcl::wstring_from_utf8(text.data(), text.size()))
        put_u16(out, unit);
    put_u16(out, 0);
    return out;
}

// ---- MIME adapters ----

namespace {

// Splits at line feeds, drops one carriage return before each, and skips empty lines and comment
// lines starting with "#". A last line without a line feed still counts, because its end is taken
// as the size of the text, and the next start then lies past it.
std::vector<std::string> split_uri_list(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') out.push_back(line);
        at = end + 1;
    }
    return out;
}

} // namespace

// Lists the MIME types in a fixed order, files first, then text, then tracks, each only when the
// object says it has the matching block.
std::vector<std::string> data_object_mime_types(data_object& object) {
    std::vector<std::string> out;
    if (data_object_has(object, data_format_file_list)) out.push_back(mime_uri_list);
    if (data_object_has(object, data_format_unicode_text)) out.push_back(mime_text_utf8);
    if (data_object_has(object, data_format_kbl_tracks)) out.push_back(mime_kbl_image);
    return out;
}

// Turns one block into the bytes of a MIME type. An unknown type, a block that cannot be read and
// a file list that cannot be decoded all give false; in the last case out is untouched.
bool data_object_export_mime(data_object& object, const std::string& mime, std::vector<uint8_t>& out) {
    std::vector<uint8_t> block;
    if (mime == mime_uri_list) {
        if (!data_object_read(object, data_format_file_list, block)) return false;
        std::vector<std::string> paths;
        try {
            shellop_decode_items(block.data(), block.size(), paths);
        } catch (const tamberlyne_io::exception_io_data&) {
            return false;
        }
        std::string text;
        // Only entries starting with a slash are turned into URIs. Others go out unchanged, which
        // restores the URIs that data_object_from_mime had kept whole. Each line, the last
        // included, ends in CR LF.
        for (const std::string& path : paths)
            text += (!path.empty() && path[0] == '/' ? file_uri_from_path(path) : path) + "\r\n";
        out.assign(text.begin(), text.end());
        return true;
    }
    if (mime == mime_text_utf8) {
        if (!data_object_read(object, data_format_unicode_text, block)) return false;
        const std::string text = text_of_unicode_block(block);
        // The text goes out without a closing null, unlike the block it came from.
        out.assign(text.begin(), text.end());
        return true;
    }
    if (mime == mime_kbl_image) return data_object_read(object, data_format_kbl_tracks, out);
    return false;
}

// Fills a new store from MIME data, the reverse of data_object_export_mime. Unknown types are
// skipped, a repeated type replaces the earlier block, and the object is returned even when
// nothing was stored.
data_object::ptr
data_object_from_mime(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& data) {
    data_object::ptr object = data_object_create_store();
    for (const auto& [mime, bytes] : data) {
        if (mime == mime_uri_list) {
            std::vector<std::string> items;
            for (const std::string& uri : split_uri_list(std::string(bytes.begin(), bytes.end()))) {
                std::string path;
                // A URI that is not a local file stays in the list as its own text, so it is not
                // lost.
                items.push_back(path_from_file_uri(uri, path) ? path : uri);
            }
            // With no items nothing is stored, so the object does not offer a file list that would
            // be empty.
            if (!items.empty()) object->set_data(data_format(data_format_file_list), file_list_block(items));
        } else if (mime == mime_text_utf8) {
            object->set_data(data_format(data_format_unicode_text),
                             unicode_text_block(std::string(bytes.begin(), bytes.end())));
        } else if (mime == mime_kbl_image) {
            object->set_data(data_format(data_format_kbl_tracks), bytes);
        }
    }
    return object;
}
