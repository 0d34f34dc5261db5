// The playlist formats as services: the KBL, internet shortcut and ASX
// loaders (M3U, M3U8 and PLS register beside their reader), the kbl_utils
// service, and the icon entries of the ASX family's extensions.
#include <cstring>
#include <string>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "player/playlists/formats/asx.h"
#include "player/playlists/formats/kbl.h"
#include "player/playlists/formats/url_shortcut.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/file_type_icon.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playlist/kbl_utils.h"

using namespace tamberlyne_io;

namespace {

// Both directions go straight to the kbl functions, and the class holds no state of its own, so
// one shared instance can serve every call.
class playlist_loader_kbl : public playlist_loader {
public:
    void open(const char* path, const file_ptr& f, playlist_loader_callback& callback,
              abort_callback& abort) override {
        // Unpacking is allowed here, so a file with neither KBL header gets one pass through the
        // unpacker services before it is refused. The path becomes the base for relative items and
        // must not be null, since a std::string is built from it.
        kbl::read(std::string(path), f, callback, abort, true, kbl::remote_origin(path, f));
    }
    void write(const char* path, const file_ptr& f, const metadb_handle_list_t& handles,
               abort_callback& abort) override {
        // The data goes into f; the path only serves to express items relative to the playlist.
        kbl::write(path, f, true, handles, abort);
    }
    const char* get_extension() override { return "kbl"; }
    bool can_write() override { return true; }
    // The whole type, parameters included.
    bool is_our_content_type(const char* type) override {
        // Case is ignored but nothing is trimmed: "Application/X-KBL" matches, "application/x-kbl;
        // charset=utf-8" does not.
        return zcl::stricmp_ascii_equal(type, "application/x-kbl");
    }
    bool is_associatable() override { return true; }
};

// Read-only, and it claims no content type, so a shortcut served under some MIME type is not
// recognised through this class.
class playlist_loader_url : public playlist_loader {
public:
    void open(const char* path, const file_ptr& f, playlist_loader_callback& callback,
              abort_callback& abort) override {
        url_shortcut::open(path, f, callback, abort);
    }
    // Never asked to write: can_write says no.
    [[noreturn]] void write(const char*, const file_ptr&, const metadb_handle_list_t&,
                            abort_callback&) override {
        tlyn_bug_check("`anonymous-namespace'::playlist_loader_url::write");
    }
    const char* get_extension() override { return "url"; }
    bool can_write() override { return false; }
    bool is_our_content_type(const char*) override { return false; }
    bool is_associatable() override { return false; }
};

// One class serves three registrations that differ only in extension and content type; the parser
// is the same for all of them.
class playlist_loader_asx : public playlist_loader {
public:
    // Only the pointers are kept, so both strings must outlive the loader. The registrations below
    // pass string literals, which do.
    playlist_loader_asx(const char* extension, const char* content_type)
        : m_extension(extension), m_content_type(content_type) {}

    void open(const char* path, const file_ptr& f, playlist_loader_callback& callback,
              abort_callback& abort) override {
        asx::parse_file(path, f, callback, abort, 0);
    }
    // Does nothing and reports nothing, so callers have to consult can_write first.
    void write(const char*, const file_ptr&, const metadb_handle_list_t&, abort_callback&) override {}
    const char* get_extension() override { return m_extension; }
    bool can_write() override { return false; }
    bool is_our_content_type(const char* type) override { return content_type_equals(type, m_content_type); }
    bool is_associatable() override { return true; }

private:
    const char* const m_extension;
    const char* const m_content_type;
};

class kbl_utils_impl : public kbl_utils {
public:
    void write_to_stream(const metadb_handle_list_t& handles, stream_writer& out,
                         abort_callback& abort) override {
        file_ptr image;
        // kbl::write needs a file, while the caller only offers a stream, so the playlist is first
        // built whole in memory. A failure while building it therefore leaves out untouched.
        filesystem::g_open(image, "tempmem://", open_mode_write_new, abort);
        // A null path is accepted because a file is given, and with relative off there is nothing
        // to resolve against it.
        kbl::write(nullptr, image, false, handles, abort);
        // Writing leaves the position at the end. Without this rewind the copy would find no bytes
        // and the check below would throw.
        image->seek(0, abort);
        const t_filesize size = image->get_size(abort);
        // The copy returns the number of bytes moved; with a 500-byte image, a result of 499
        // throws.
        if (file::g_stream_copy(*image, out, size, abort) < size) throw exception_io_data_truncation();
    }
    void read_file(const char* path, const file_ptr& f, playlist_loader_callback& callback,
                   abort_callback& abort) override {
        // Either argument alone is enough: a path is opened here, while a file without a path is
        // read with no base for relative items.
        if (!path && f.is_empty()) throw zcl::exception_invalid_params();
        file_ptr source = f;
        if (source.is_empty()) filesystem::g_open(source, path, open_mode_read, abort);
        // Stays empty for a null path, from which a std::string must not be built.
        std::optional<std::string> base;
        if (path) base = path;
        // Unlike the loader's open, this does not try the unpackers: a packed file ends in
        // exception_io_data.
        kbl::read(base, source, callback, abort, false, kbl::remote_origin(path, source));
    }
    void read_memory(const void* data, std::size_t size, playlist_loader_callback& callback,
                     abort_callback& abort) override {
        // The caller keeps the bytes for the call: no copy.
        class view : public reader_membuffer_simple {
        public:
            view(const void* data, std::size_t size) : m_data(data), m_size(size) {}
            const void* get_buffer() override { return m_data; }
            std::size_t get_buffer_size() override { return m_size; }

        private:
            const void* m_data;
            std::size_t m_size;
        };
        // With neither base nor origin, relative items have no folder to resolve against and no
        // item is dropped for leaving a server. The temporary file pointer holds the view until
        // the read returns.
        kbl::read(std::nullopt, new service_impl_t<view>(data, size), callback, abort, false);
    }
};

// The icon file of one extension, for the file-type registration.
class asx_extension_entry : public file_type_icon {
public:
    asx_extension_entry(const char* extension, const char* icon) : m_extension(extension), m_icon(icon) {}
    bool icon_for_extension(const char* extension, zcl::string_base& out) override {
        // For another extension, out is left as it was.
        if (!zcl::stricmp_ascii_equal(extension, m_extension.c_str())) return false;
        out.set_bounded(m_icon.c_str());
        return true;
    }

private:
    const std::string m_extension, m_icon;
};

service_factory_single_t<playlist_loader_kbl, playlist_loader> g_kbl;
service_factory_single_t<playlist_loader_url, playlist_loader> g_url;
// The arguments go to the constructor: this instance answers to "ASX" and "video/x-ms-asf".
service_factory_single_t<playlist_loader_asx, playlist_loader> g_asx("ASX", "video/x-ms-asf");
service_factory_single_t<playlist_loader_asx, playlist_loader> g_wax("WAX", "audio/x-ms-wax");
service_factory_single_t<playlist_loader_asx, playlist_loader> g_wvx("WVX", "audio/x-ms-wvx");
service_factory_single_t<kbl_utils_impl, kbl_utils> g_kbl_utils;
// "asx.ico" already follows from the ASX extension itself.
service_factory_single_t<asx_extension_entry, file_type_icon> g_wax_icon("WAX", "asx.ico");
service_factory_single_t<asx_extension_entry, file_type_icon> g_wvx_icon("WVX", "asx.ico");

} // namespace
