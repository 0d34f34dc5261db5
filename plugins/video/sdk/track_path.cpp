#include "plugins/video/sdk/track_path.h"

#include <cstring>
#include <string>
#include <string_view>

#include "foundation/zcl/stringLite.h"
#include "sdk/filesystem/filesystem.h"

namespace deridod_sdk {

namespace {

constexpr std::string_view kFilePrefix = "file://";

bool is_separator(char c) { return c == '\\' || c == '/' || c == '|'; }

bool is_unc_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

} // namespace

bool is_unc_path(const char* path) {
    std::string_view p(path);
    if (p.starts_with(kFilePrefix)) p.remove_prefix(kFilePrefix.size());
    if (p.size() < 4 || p[0] != '\\' || p[1] != '\\') return false;
    std::size_t i = 2;
    while (i < p.size() && is_unc_name_char(p[i]))
        ++i;
    return i > 2 && i < p.size() && p[i] == '\\';
}

void make_directory_tree(const char* path, tamberlyne_io::abort_callback& abort) {
    const std::string full(path);
    std::size_t start = full.starts_with(kFilePrefix) ? kFilePrefix.size() : 0;
    if (start >= full.size() || full[start] != '/')
        throw tamberlyne_io::exception_io("Could not create directory structure; unknown path format");
    for (std::size_t slash = full.find('/', start + 1); slash != std::string::npos;
         slash = full.find('/', slash + 1)) {
        const std::string folder = full.substr(0, slash);
        const auto fs = tamberlyne_io::filesystem::g_get_interface_checked(folder.c_str());
        try {
            fs->create_directory(folder.c_str(), abort);
        } catch (const tamberlyne_io::exception_io_already_exists&) {
            // A file of that name is no folder to create the rest in.
            if (!fs->directory_exists_(folder.c_str(), abort)) throw tamberlyne_io::exception_io_not_directory();
        }
    }
}

void path_separator_filter::write(const GUID& input_kind, zcl::string_base& out, const char* text,
                                  std::size_t length) {
    if (input_kind != titleformat_inputtypes::meta) {
        out.append_bounded(text, length);
        return;
    }
    for (std::size_t i = 0; i < length && text[i] != 0; ++i) {
        const char c = text[i];
        if (!is_separator(c)) {
            out.append_bounded(&c, 1);
            continue;
        }
        const char* replacement = m_replacement ? m_replacement(c) : nullptr;
        if (replacement == nullptr || std::strpbrk(replacement, "\\/|") != nullptr) replacement = "-";
        out.append_bounded(replacement);
    }
}

void track_path_from_text(const char* formatted, zcl::string_base& out, zcl::file_name_replacement_func replacement) {
    std::vector<std::string_view> parts;
    std::string_view text(formatted);
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t to = text.find('/', from);
        if (to == std::string_view::npos) to = text.size();
        if (to > from) parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string part(parts[i]);
        // The check also turns "." and ".." into "_": a downloaded tag never
        // leads the path out of the chosen folder.
        const std::string name =
            zcl::validate_file_name(part.c_str(), false, i + 1 == parts.size(), replacement).c_str();
        if (!result.empty()) result += '/';
        result += name;
    }
    out.set_bounded(result.c_str(), result.size());
}

void format_track_path(const metadb_handle_ptr& track, titleformat_object* script, zcl::string_base& out,
                       zcl::file_name_replacement_func replacement) {
    path_separator_filter filter(replacement);
    zcl::stringLite formatted;
    track->format_title(nullptr, formatted, script, &filter);
    track_path_from_text(formatted.c_str(), out, replacement);
}

} // namespace deridod_sdk
