// The element conveniences that need no window, and the help address of
// preferences pages.
#include "sdk/ui_element.h"

#include <cstring>
#include <vector>

#include "foundation/zcl/format.h"
#include "sdk/preferences_page.h"
#include "sdk/service/component.h"

namespace {

// Holds one element's identity together with its own copy of the configuration block. Nothing
// changes either after construction, so the pointer from get_data stays valid as long as the
// object lives. With an empty block that pointer may be null, so callers go by get_data_size.
class config_impl : public ui_element_config {
public:
    config_impl(const GUID& guid, std::vector<uint8_t> data) : m_guid(guid), m_data(std::move(data)) {}
    GUID get_guid() const override { return m_guid; }
    const void* get_data() const override { return m_data.data(); }
    std::size_t get_data_size() const override { return m_data.size(); }

private:
    GUID m_guid;
    std::vector<uint8_t> m_data;
};

struct named_subclass {
    GUID guid;
    const char* name;
};

constexpr named_subclass subclasses[] = {
    {ui_element_subclass::playlist_renderers, "Playlist Renderers"},
    {ui_element_subclass::media_library_viewers, "Media Library Viewers"},
    {ui_element_subclass::selection_information, "Selection Information"},
    {ui_element_subclass::playback_visualization, "Playback Visualization"},
    {ui_element_subclass::playback_information, "Playback Information"},
    {ui_element_subclass::utility, "Utility"},
    {ui_element_subclass::containers, "Containers"},
    {ui_element_subclass::dsp, "DSP"},
};

// Letters, digits and "_" stay, a space becomes "+", every other byte %XX.
void append_escaped(std::string& out, const char* text) {
    static const char digits[] = "0123456789ABCDEF";
    // A null text counts as empty and appends nothing.
    for (const char* p = text ? text : ""; *p; ++p) {
        // Where char is signed, a byte above 0x7F would be negative and c >> 4 would index before
        // digits. As unsigned, 0xC3 gives 12 and 3, hence "%C3".
        const auto c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
}

} // namespace

ui_element_config::ptr ui_element_config::g_create(const GUID& guid, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Null data gives an empty block whatever size says, so the default arguments work and no null
    // range is read.
    return new service_impl_t<config_impl>(guid, std::vector<uint8_t>(bytes, bytes + (bytes ? size : 0)));
}

ui_element_config::ptr ui_element_config::g_create(const GUID& guid, tamberlyne_io::stream_reader& stream,
                                                   std::size_t size, tamberlyne_io::abort_callback& abort) {
    // The whole block is allocated before reading. If the read throws, the vector frees itself and
    // no configuration is created.
    std::vector<uint8_t> data(size);
    if (size) stream.read_object(data.data(), size, abort);
    return new service_impl_t<config_impl>(guid, std::move(data));
}

bool ui_element_category_name(const GUID& subclass, std::string& out) {
    // Without a match out keeps its previous value, so callers must check the result.
    for (const auto& entry : subclasses)
        if (entry.guid == subclass) {
            out = entry.name;
            return true;
        }
    return false;
}

bool ui_element_category_name(ui_element& element, std::string& out) {
    return ui_element_category_name(element.get_subclass(), out);
}

// out is written only when the result is true; ui_element_query_color therefore tests the result
// before it passes the GUID to the host.
bool ui_element_host_colour_guid(int index, GUID& out) {
    switch (index) {
    case 8:
        out = ui_element_look::colour_text;
        return true;
    case 5:
        out = ui_element_look::colour_background;
        return true;
    case 26:
        out = ui_element_look::colour_highlight;
        return true;
    case 13:
        out = ui_element_look::colour_selection;
        return true;
    default:
        return false;
    }
}

bool ui_element_is_typing_key(unsigned vkey) {
    // Virtual-key codes: Backspace, Enter, 32 to 63 (space, navigation keys, Insert, Delete,
    // digits), letters, the numeric keypad, and the punctuation ranges. Tab (9), Escape (27) and
    // the function keys from 112 give false.
    return vkey == 8 || vkey == 13 || (vkey >= 32 && vkey <= 63) || (vkey >= 65 && vkey <= 90) ||
           (vkey >= 96 && vkey <= 111) || (vkey >= 186 && vkey <= 192) || (vkey >= 219 && vkey <= 223);
}

std::string help_url(const char* word, const GUID& guid, const char* name) {
    std::string out = preferences_help_base;
    service_ptr_t<program_version_info> version;
    // Without a version service this segment stays empty and the address is still built.
    if (std_api_try_get(version)) append_escaped(out, version->get_version_text());
    out += '/';
    append_escaped(out, word);
    // Separators and braces are added raw, since append_escaped would turn { into %7B. A slash
    // inside name does become %2F, so it cannot add a path segment; "Tag Editor" ends the address
    // as "Tag+Editor".
    out += "/{";
    out += zcl::guid_to_text(guid).c_str();
    out += "}/";
    append_escaped(out, name);
    return out;
}

std::string preferences_page_help_url(const GUID& page, const char* name) {
    return help_url("preferences", page, name);
}
