#include "plugins/video/input/item_registrations.h"

#include "plugins/video/core/translation.h"

namespace zu::input {

std::string KindDescription(int textId, const char* english) {
    return std::string(GetComponentName()) + " (" + util::TrUtf8(textId, english) + ")";
}

void KindProtocol::get_protocol_name(zcl::string_base& out) {
    out.set_bounded(m_name);
}

void KindProtocol::get_description(zcl::string_base& out) {
    std::call_once(m_once, [this] { m_description = KindDescription(m_textId, m_english); });
    out.set_bounded(m_description.c_str());
}

std::string MaskOfExtensions(const std::string& extensions) {
    // ';' never occurs inside a UTF-8 sequence, so a byte split is UTF-8 aware.
    std::string mask;
    std::size_t from = 0;
    while (from <= extensions.size()) {
        std::size_t end = extensions.find(';', from);
        if (end == std::string::npos) end = extensions.size();
        if (end > from) {
            if (!mask.empty()) mask += ';';
            mask += "*." + extensions.substr(from, end - from);
        }
        from = end + 1;
    }
    return mask;
}

bool FileType::get_name(std::size_t index, zcl::string_base& out) {
    get_format_name(index, out, true);
    return true;
}

bool FileType::get_mask(std::size_t index, zcl::string_base& out) {
    zcl::stringLite extensions;
    get_extensions(index, extensions);
    const std::string mask = MaskOfExtensions(extensions.c_str());
    if (mask.empty()) return false;
    out.set_bounded(mask.c_str());
    return true;
}

void FileType::get_format_name(std::size_t, zcl::string_base& out, bool) {
    out.set_bounded(GetComponentName());
}

void FileType::get_extensions(std::size_t, zcl::string_base& out) {
    out.set_bounded("tam_deridod");
}

namespace {
service_factory_single_t<FileProtocol> g_file_protocol;
service_factory_single_t<SearchProtocol> g_search_protocol;
service_factory_single_t<ChannelProtocol> g_channel_protocol;
service_factory_single_t<PlaylistProtocol> g_playlist_protocol;
// Listed among the file types; the object answers both interfaces.
service_factory_single_t<FileType, input_file_type> g_file_type;
} // namespace

} // namespace zu::input
