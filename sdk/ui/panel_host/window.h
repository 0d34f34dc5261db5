// The panel interface of the outside column-UI host: the host finds panel
// providers among the services of class uie::window, creates panel objects,
// places their windows in its layout through its window host, and keeps
// each panel's settings as a blob the panel writes and reads. Every module
// that offers panels to that host builds on this one copy.
//
// The host is a component of its own, compiled apart: the operations keep
// their slot order. Slots 0 to 2 are the service root's, 3 to 11 the
// extension base's, 12 to 22 the window's. The operations whose meaning the
// panels do not need are named by their slot and the answer the panels give.
//
// Threads: the main thread, except the reference counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/core/types.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"

namespace uie {

using tamberlyne_io::abort_callback;
using tamberlyne_io::stream_reader;
using tamberlyne_io::stream_writer;

// The host's size-limit record, filled by slot 22.
struct size_limit_t {
    unsigned min_height = 0;
    unsigned max_height = 0;
    unsigned min_width = 0;
    unsigned max_width = 0;
};

// The host side of a placed panel. Slots 0 and 1 count references; a panel
// keeps one while it is placed in the host.
// The host hands it over directly, so it has no class GUID of its own.
class window_host : public service_base {
public:
    // Bits of slot 3's flags: which of the window's limits changed.
    enum : unsigned {
        size_limit_min_width = 1,
        size_limit_max_width = 2,
        size_limit_min_height = 4,
        size_limit_max_height = 8,
        size_limit_all = 15,
    };
    // Slot 3. The window's size limits changed; the host asks slot 22 again.
    virtual void on_size_limit_change(ui::HWND window, unsigned flags) = 0;
    // Slots 4 to 8: never called by the panels.
    virtual void slot4() = 0;
    virtual void slot5() = 0;
    virtual void slot6() = 0;
    virtual void slot7() = 0;
    virtual void slot8() = 0;
    // Slot 9. Whether the panel's window is shown in the layout now.
    virtual bool is_visible(ui::HWND window) = 0;
    // Slots 10 and 11: never called by the panels.
    virtual void slot10() = 0;
    virtual void slot11() = 0;
    // Slot 12. The panel's window leaves this host for another parent.
    virtual void relinquish_ownership(ui::HWND window) = 0;
};
using window_host_ptr = service_ptr_t<window_host>;

// Slots 3 to 11.
class extension_base : public service_base {
public:
    // Slot 3. The panel's own GUID.
    virtual const GUID& get_extension_guid() const = 0;
    // Slot 4. The panel's name.
    virtual void get_name(std::string& out) const = 0;
    // Slot 5. Reads a stored blob; every failure is the panel's to log, the
    // host sees none. size is the host's idea of the blob's length and may
    // be 0; a panel does not rely on it. May block on the reader.
    virtual void set_config(stream_reader* reader, std::size_t size, abort_callback& abort) = 0;
    // Slot 6. Writes the blob; the writer's failures reach the host.
    virtual void get_config(stream_writer* writer, abort_callback& abort) const = 0;
    // Slots 7 and 8. Import and export: the same as 5 and 6.
    virtual void import_config(stream_reader* reader, std::size_t size, abort_callback& abort) = 0;
    virtual void export_config(stream_writer* writer, abort_callback& abort) const = 0;
    // Slot 9. Whether slot 10 shows anything.
    virtual bool have_config_popup() const = 0;
    // Slot 10. Shows the options popup at the cursor for the owner window;
    // true when a command ran.
    virtual bool show_config_popup(ui::HWND owner) = 0;
    // Slot 11. Does nothing in the panels.
    virtual void slot11() = 0;
};

class window : public extension_base {
    TAM_SERVICE_INTERFACE(window, service_base,
                          {0x7E537DFD, 0x436A, 0x452E, {0x9F, 0x5D, 0x8B, 0x5F, 0x60, 0xBB, 0x53, 0x47}})
public:
    // Slot 12. false: a layout may hold several of the same panel.
    virtual bool is_single_instance() const = 0;
    // Slot 13. The component's display name.
    virtual void get_category(std::string& out) const = 0;
    // Slot 14. false.
    virtual bool slot14(std::string& out) const = 0;
    // Slot 15. The panel's description; true.
    virtual bool get_description(std::string& out) const = 0;
    // Slot 16. 1.
    virtual unsigned slot16() const = 0;
    // Slot 17. false.
    virtual bool slot17() const = 0;
    // Slot 18. true.
    virtual bool is_available(const window_host_ptr& host) const = 0;
    // Slot 19. Makes the panel's window under parent at the position, or
    // moves the existing one there from its old host. Null when the window
    // cannot be made.
    virtual ui::HWND create_or_transfer_window(ui::HWND parent, const window_host_ptr& host, int x, int y,
                                               int width, int height) = 0;
    // Slot 20. Destroys the window; the panel object lives on.
    virtual void destroy_window() = 0;
    // Slot 21. The window; null before creation and after destruction.
    virtual ui::HWND get_wnd() const = 0;
    // Slot 22. The window's minimum and maximum sizes.
    virtual void get_size_limits(size_limit_t& out) = 0;
};
using window_ptr = service_ptr_t<window>;

} // namespace uie
