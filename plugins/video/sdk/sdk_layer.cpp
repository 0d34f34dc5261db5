// The plug-in's client, its stage-0 delivery and assertion, and the SDK
// helpers of its own.
#include "plugins/video/sdk/sdk_layer.h"

#include <cstring>
#include <sys/utsname.h>

#include "foundation/zcl/format.h"
#include "foundation/zcl/paths.h"
#include "plugins/video/core/cfgex.h"
#include "sdk/filesystem/file.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"

namespace deridod_sdk {

namespace {

constexpr int kClientVersion = 80;

// The help site of the plug-in's pages; https, like the player's own pages.
constexpr const char* kHelpSite = "https://help.tamberlyne.org/";

// Appends what a variable writes into one buffer, reused for every record.
class buffer_writer final : public tamberlyne_io::stream_writer {
public:
    // Keeps a reference, so the string must outlive the writer. Writes append; the owner clears
    // the string between records.
    explicit buffer_writer(std::string& out) : m_out(out) {}
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        m_out.append(static_cast<const char*>(buffer), bytes);
    }

private:
    std::string& m_out;
};

// Fixed byte order whatever the struct's layout: the three integers go lowest byte first, the last
// eight bytes as they are. A Data1 of 0x11223344 becomes 44 33 22 11.
void guid_to_bytes(const GUID& g, uint8_t* b) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(g.Data1 >> (8 * i));
    b[4] = uint8_t(g.Data2);
    b[5] = uint8_t(g.Data2 >> 8);
    b[6] = uint8_t(g.Data3);
    b[7] = uint8_t(g.Data3 >> 8);
    std::memcpy(b + 8, g.Data4, 8);
}

void write_le(tamberlyne_io::stream_writer& s, const void* value, std::size_t size,
              tamberlyne_io::abort_callback& abort) {
    // x86-64 and arm64 are little-endian: the bytes in memory are the form.
    s.write(value, size, abort);
}

// Reads one byte at a time so that the stream stands right after the terminator, ready for the
// next item. An empty result means the terminator came first, which the track info reader uses as
// its end mark.
std::string read_cstring(tamberlyne_io::stream_reader& s, tamberlyne_io::abort_callback& abort) {
    std::string text;
    for (;;) {
        char c;
        s.read_object(&c, 1, abort);
        if (c == '\0') return text;
        text += c;
    }
}

} // namespace

int client::get_version() {
    return kClientVersion;
}

service_factory_base* client::get_service_list() {
    return g_service_factory_list;
}

// Writes one record per variable: 16 bytes of GUID, a 32-bit little-endian size, then the data.
// The size precedes the data, so each variable is stored into the buffer first to learn it.
void client::write_config(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) {
    std::string buffer;
    buffer_writer to_buffer(buffer);
    for (cfgex::base* v = cfgex::writer_list(); v; v = v->next_writer()) {
        // Variables held in the config store get no record here.
        if (v->in_config_store()) continue;
        buffer.clear();
        v->store(to_buffer, abort);
        uint8_t guid[16];
        guid_to_bytes(v->get_guid(), guid);
        stream->write(guid, sizeof(guid), abort);
        // The size field has 32 bits; a larger record throws instead of being written with a
        // shortened size.
        if (buffer.size() > 0xFFFFFFFFu) throw zcl::exception_overflow();
        stream->write_lendian_u32(static_cast<uint32_t>(buffer.size()), abort);
        if (!buffer.empty()) stream->write(buffer.data(), buffer.size(), abort);
    }
}

void client::read_config(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort) {
    cfg_var_import_legacy(stream, abort);
}

void client::set_library_path(const char* path, const char* name) {
    // The SDK's own client keeps the path: the component version service and
    // the path variables read it from there.
    module_component_client_get(false).set_library_path(path, name);
}

void client::services_init(bool val) {
    // ensure_main_thread reads this flag and does nothing while it is false.
    services_available.store(val);
}

client& the_client() {
    // Built on the first call; the language makes that initialization happen once even when
    // threads race for it.
    static client c;
    return c;
}

void deliver_stage_zero() {
    for (service_factory_base* f = g_service_factory_list; f; f = f->get_next()) {
        // Compared before anything is created, so factories of other classes are not instantiated
        // by this walk.
        if (!(f->get_class_guid() == init_stage_callback::class_guid)) continue;
        service_ptr created;
        f->instance_create(created);
        service_ptr_t<init_stage_callback> callback;
        if (created.service_query_t(callback)) callback->on_init_stage(0);
    }
}

void ensure_main_thread() {
    // The flag and the pointer are tested first, so a call made before the services are up returns
    // quietly instead of reaching the core.
    if (services_available.load() && g_core_api != nullptr) core_api::ensure_main_thread();
}

std::string ModuleFolder() {
    std::string path = module_component_client::library_path();
    if (path.rfind("file://", 0) == 0) path.erase(0, 7);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path.empty() ? std::string() : "./";
    return path.substr(0, slash + 1);
}

std::string GetOsVersionText() {
    struct utsname names {};
    if (::uname(&names) != 0) return "??";
    return std::string(names.sysname) + " " + names.release;
}

void cuesheet_embed_warning(const char* reason) {
    // A null reason becomes an empty text, since a null pointer must not be added to a
    // std::string.
    const std::string line = std::string("Attempting to embed an invalid cuesheet: ") + (reason ? reason : "");
    console_broadcast(line.c_str());
}

void abort_sleep_short(tamberlyne_io::abort_callback& abort) {
    tamberlyne_io::abort_sleep(abort, 0.05);
}

// The non-throwing form of the sleep: true after the full time, false when aborted. Other
// exceptions still pass through.
bool abort_sleep_ex(tamberlyne_io::abort_callback& abort, double seconds) {
    try {
        tamberlyne_io::abort_sleep(abort, seconds);
        return true;
    } catch (const tamberlyne_io::exception_aborted&) {
        return false;
    }
}

// Layout: the length as a double, four gain floats, the metadata, then the technical fields. Texts
// end with a NUL, and an empty text closes a list. A field "artist" with values "A" and "B" is
// written as "artist", "A", "B" and an empty text. track_info_stream_read relies on exactly this
// order.
void track_info_stream_write(const file_info& info, tamberlyne_io::stream_writer& s,
                             tamberlyne_io::abort_callback& abort) {
    const double length = info.get_duration();
    write_le(s, &length, sizeof(length), abort);
    const replaygain_record rg = info.load_replaygain();
    const float gains[4] = {rg.track_gain, rg.album_gain, rg.track_peak, rg.album_peak};
    write_le(s, gains, sizeof(gains), abort);
    static const char nul = '\0';
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        const char* name = info.meta_field_name_at(i);
        // An empty name would be read back as the end of the metadata list.
        if (!name || !*name) continue;
        s.write(name, std::strlen(name) + 1, abort);
        for (std::size_t j = 0; j < info.count_meta_values(i); ++j) {
            const char* value = info.meta_value_at(i, j);
            // An empty value would end the field early and make the reader take the next value for
            // a field name, so it is left out.
            if (value && *value) s.write(value, std::strlen(value) + 1, abort);
        }
        // Closes this field's values; the NUL after the loop closes the whole list.
        s.write(&nul, 1, abort);
    }
    s.write(&nul, 1, abort);
    for (std::size_t i = 0; i < info.count_info_fields(); ++i) {
        const char* name = info.info_field_name_at(i);
        const char* value = info.info_value_at(i);
        // Here each name has exactly one value and no closing mark of its own, so a pair is
        // written whole or not at all.
        if (!name || !*name || !value || !*value) continue;
        s.write(name, std::strlen(name) + 1, abort);
        s.write(value, std::strlen(value) + 1, abort);
    }
    s.write(&nul, 1, abort);
}

// Replaces the length, gains, metadata and technical fields of info with those in the stream; the
// old fields are removed before the new ones are appended.
void track_info_stream_read(file_info& info, tamberlyne_io::stream_reader& s, tamberlyne_io::abort_callback& abort) {
    double length = 0;
    s.read_object(&length, sizeof(length), abort);
    info.set_duration(length);
    float gains[4];
    s.read_object(gains, sizeof(gains), abort);
    replaygain_record rg;
    rg.track_gain = gains[0];
    rg.album_gain = gains[1];
    rg.track_peak = gains[2];
    rg.album_peak = gains[3];
    info.store_replaygain(rg);
    info.remove_meta_fields(zcl::bit_array_true());
    for (;;) {
        const std::string name = read_cstring(s, abort);
        if (name.empty()) break;
        // SIZE_MAX means the field does not exist yet. The first value creates it and the later
        // ones are added to it, so a name without values leaves no field behind.
        std::size_t field = SIZE_MAX;
        for (;;) {
            const std::string value = read_cstring(s, abort);
            if (value.empty()) break;
            if (field == SIZE_MAX) field = info.append_meta_field(name.c_str(), value.c_str());
            else info.append_meta_value(field, value.c_str());
        }
    }
    info.remove_info_fields(zcl::bit_array_true());
    for (;;) {
        const std::string name = read_cstring(s, abort);
        if (name.empty()) break;
        const std::string value = read_cstring(s, abort);
        info.append_info_field(name.c_str(), value.c_str());
    }
}

std::string get_canonical_path(const char* path) {
    // Every file system in registration order, not only the path's own: the
    // first that answers gives the form.
    service_enum_t<tamberlyne_io::filesystem> systems;
    service_ptr_t<tamberlyne_io::filesystem> fs;
    while (systems.next(fs)) {
        zcl::stringLite out;
        if (fs->get_canonical_path(path, out)) return out.c_str();
    }
    // No file system answered, so the path comes back unchanged; it must not be null.
    return path;
}

// The address is built from the site, the program's version text, "preferences", the page's GUID
// and the page name, separated by slashes. page_name is appended as it stands and must not be
// null.
std::string preferences_page_help_url(const GUID& page, const char* page_name) {
    service_ptr_t<program_version_info> version = service_get_checked<program_version_info>();
    std::string url = kHelpSite;
    url += version->get_version_text();
    url += "/preferences/";
    url += zcl::guid_to_text(page).c_str();
    url += "/";
    url += page_name;
    return url;
}

} // namespace deridod_sdk
