// The four picture types, their stored search settings, and the import of
// those settings from an older profile's variables.
#include "player/shell/preferences/album_art_config.h"

#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/stream_ops.h"

namespace tlyn_shell {

namespace {

// Keeps the picture types in one constant table and derives from each type's GUID the two store
// keys its texts live under; nothing is cached here. The getters share read(), which supplies a
// fallback, and the setters write straight to the store. The static import objects go through the
// same setters, so imported texts land where the getters look. They pick their types by position,
// so reordering the table means changing their indices too.
constexpr std::array<album_art_type, 4> g_types{{
    {"Front cover",
     {0xF1E66F4E, 0xFE09, 0x4B94, {0x91, 0xA3, 0x67, 0xC2, 0x3E, 0xD1, 0x44, 0x5E}},
     "front.*\r\ncover.*\r\n%filename%.*\r\n%album%.*\r\nfolder.*"},
    {"Back cover", {0xCB552D19, 0x86D5, 0x434C, {0xAC, 0x77, 0xBB, 0x24, 0xED, 0x56, 0x7E, 0xE4}}, "back.*"},
    {"Artist", {0x9A654042, 0xACD1, 0x43F7, {0xBF, 0xCF, 0xD3, 0xEC, 0x0F, 0xFE, 0x40, 0xFA}}, "artist.*"},
    {"Disc",
     {0x3DBA9F36, 0xF928, 0x4FA4, {0x87, 0x9C, 0xD3, 0x40, 0x47, 0x59, 0x58, 0x7E}},
     "medium.*\r\nmedia.*\r\ndisc.*\r\ncd.*\r\ndvd.*"},
}};

// The fallback travels with the query, so the store decides when it applies. An invalid pointer
// coming back gives an empty text, not the fallback.
std::string read(const std::string& key, const char* fallback) {
    tlyn::string::ptr fallback_text = tlyn::makeString(fallback);
    tlyn::string::ptr text = tlyn::configStore::get()->getConfigString(key.c_str(), fallback_text);
    return text.is_valid() ? text->c_str() : std::string();
}

// The older profile kept both texts of a type in one variable under the
// type's GUID: the patterns, then the default picture. Read once at
// start-up; never written in that form.
class legacy_album_art final : public cfg_var_legacy::cfg_var {
public:
    explicit legacy_album_art(const album_art_type& type) : cfg_var(type.guid), m_type(type) {}
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t,
                      tamberlyne_io::abort_callback& abort) override {
        // Both texts are read before either is stored, so an exception from a read leaves the
        // store as it was. The order of the reads is the layout of the old data.
        zcl::stringLite patterns, stub;
        tamberlyne_io::stream_read_string(*stream, patterns, abort);
        tamberlyne_io::stream_read_string(*stream, stub, abort);
        set_album_art_pattern(m_type, patterns.c_str());
        set_album_art_stub(m_type, stub.c_str());
    }

private:
    // The type must outlive this object; the elements of g_types do, having static storage.
    const album_art_type& m_type;
};

// Constructed during static initialisation. The table is constexpr, so it is ready before any of
// these constructors runs.
legacy_album_art g_legacy_front(g_types[0]);
legacy_album_art g_legacy_back(g_types[1]);
legacy_album_art g_legacy_artist(g_types[2]);
legacy_album_art g_legacy_disc(g_types[3]);

} // namespace

const std::array<album_art_type, 4>& album_art_types() {
    return g_types;
}

// The key holds the GUID and not the display name, so a type can be renamed without losing its
// settings, while a new GUID would leave the stored ones behind.
std::string album_art_pattern_key(const GUID& type) {
    return std::string("albumArt.") + zcl::guid_to_text(type).c_str() + ".pattern";
}

std::string album_art_stub_key(const GUID& type) {
    return std::string("albumArt.") + zcl::guid_to_text(type).c_str() + ".stub";
}

std::string get_album_art_pattern(const album_art_type& type) {
    return read(album_art_pattern_key(type.guid), type.default_patterns);
}

std::string get_album_art_stub(const album_art_type& type) {
    return read(album_art_stub_key(type.guid), "");
}

void set_album_art_pattern(const album_art_type& type, const std::string& patterns) {
    tlyn::configStore::get()->setConfigString(album_art_pattern_key(type.guid).c_str(), patterns.c_str());
}

void set_album_art_stub(const album_art_type& type, const std::string& path) {
    tlyn::configStore::get()->setConfigString(album_art_stub_key(type.guid).c_str(), path.c_str());
}

} // namespace tlyn_shell
