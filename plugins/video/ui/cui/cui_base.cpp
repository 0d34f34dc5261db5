// The column-UI panel object: its slots, its window, its blob, its options
// and the host's colours and fonts.
#include "plugins/video/ui/cui/cui_base.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

namespace zu::cui {

namespace {

// Blobs are read in steps of this size, so that a length the stream does
// not hold costs no more than what the stream gives.
constexpr std::size_t kReadStep = 64 * 1024;

// Builds the integer fields low byte first, whatever the machine's byte order: 5C D0 C8 38 becomes
// Data1 0x38C8D05C. The last eight bytes are copied in order. WriteGuid must stay the exact mirror
// of this.
void ReadGuid(stream_reader& reader, GUID& out, abort_callback& abort) {
    uint8_t bytes[16];
    reader.read_object(bytes, sizeof bytes, abort);
    out.Data1 =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    out.Data2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    out.Data3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
    for (int i = 0; i < 8; ++i)
        out.Data4[i] = bytes[8 + i];
}

// Each cast keeps the low eight bits of the shifted value, so Data2 0x0796 is stored as 96 07.
void WriteGuid(stream_writer& writer, const GUID& guid, abort_callback& abort) {
    uint8_t bytes[16] = {static_cast<uint8_t>(guid.Data1),       static_cast<uint8_t>(guid.Data1 >> 8),
                         static_cast<uint8_t>(guid.Data1 >> 16), static_cast<uint8_t>(guid.Data1 >> 24),
                         static_cast<uint8_t>(guid.Data2),       static_cast<uint8_t>(guid.Data2 >> 8),
                         static_cast<uint8_t>(guid.Data3),       static_cast<uint8_t>(guid.Data3 >> 8)};
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = guid.Data4[i];
    writer.write(bytes, sizeof bytes, abort);
}

std::string ClientName(const PanelInfo& info) {
    return std::string(GetComponentName()) + " - " + util::Tr(info.name_id, info.name);
}

// RDW_FRAME is added only for a panel with a border, because invalidating the client area alone
// leaves the non-client edge as it was. Children are included since they lie over the background
// being erased.
ui::UINT RedrawFlags(bool border) {
    ui::UINT flags = ui::RDW_INVALIDATE | ui::RDW_ERASE | ui::RDW_ALLCHILDREN;
    if (border) flags |= ui::RDW_FRAME;
    return flags;
}

} // namespace

std::string GuidText(const GUID& guid) {
    // The text takes 36 characters and a terminating zero, 37 in all, so it fits. It has no
    // braces, unlike the class name in PanelInfo.
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1,
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// Stands in for the host's scheme when HostColour can't get one, so the identifiers must keep the
// meaning they have there: 3 fills the background and 6 colours the frame. Unknown identifiers
// give black.
ui::COLORREF FallbackColour(unsigned identifier) {
    switch (identifier) {
    case 0:
        return ui::GetSysColor(ui::COLOR_WINDOWTEXT);
    case 1:
        return ui::GetSysColor(ui::COLOR_HIGHLIGHTTEXT);
    case 2:
        return ui::GetSysColor(ui::COLOR_BTNTEXT);
    case 3:
        return ui::GetSysColor(ui::COLOR_WINDOW);
    case 4:
        return ui::GetSysColor(ui::COLOR_HIGHLIGHT);
    case 5:
        return ui::GetSysColor(ui::COLOR_BTNFACE);
    case 6:
        return ui::GetSysColor(ui::COLOR_WINDOWFRAME);
    default:
        return 0;
    }
}

void ColoursClient::get_name(std::string& out) const {
    out = ClientName(m_info);
}
void ColoursClient::on_colour_changed(uint32_t) const {
    // A copy: a panel's repaint may create or destroy panels of its class.
    const std::vector<CuiPanel*> live(m_live.begin(), m_live.end());
    // An earlier callback may have removed this panel, or even destroyed it, so the copied pointer
    // is looked up in m_live before it is used.
    for (CuiPanel* panel : live)
        if (m_live.count(panel)) panel->on_colours_changed();
}
// The host's flag decides whether the frame gets a colour, and on_colours_changed reads that flag
// again, so both notifications share one path.
void ColoursClient::on_bool_changed(uint32_t mask) const {
    on_colour_changed(mask);
}
void ColoursClient::Insert(CuiPanel* panel) {
    core_api::ensure_main_thread();
    m_live.insert(panel);
}
// Called from WM_DESTROY and again from the destructor. The early return makes the second call do
// nothing and also skips the main-thread check for a panel that isn't registered.
void ColoursClient::Remove(CuiPanel* panel) {
    if (!m_live.count(panel)) return;
    core_api::ensure_main_thread();
    m_live.erase(panel);
}

void FontsClient::get_name(std::string& out) const {
    out = ClientName(m_info);
}
// Walks a copy and checks membership before each call, for the same reason as the colours client:
// a callback may change m_live.
void FontsClient::on_font_changed() const {
    const std::vector<CuiPanel*> live(m_live.begin(), m_live.end());
    for (CuiPanel* panel : live)
        if (m_live.count(panel)) panel->on_font_changed();
}
void FontsClient::Insert(CuiPanel* panel) {
    core_api::ensure_main_thread();
    m_live.insert(panel);
}
void FontsClient::Remove(CuiPanel* panel) {
    if (!m_live.count(panel)) return;
    core_api::ensure_main_thread();
    m_live.erase(panel);
}

// Doesn't register with the clients: that waits for WM_CREATE, so a panel without a window gets no
// colour or font notifications.
CuiPanel::CuiPanel(const PanelInfo& info, ColoursClient& colours, FontsClient& fonts)
    : m_info(info), m_colours(colours), m_fonts(fonts) {}

// The panel owns its brush and font and frees them here. The removals matter if the panel is still
// registered, as the clients hold plain pointers.
CuiPanel::~CuiPanel() {
    m_colours.Remove(this);
    m_fonts.Remove(this);
    if (m_brush) ui::DeleteObject(m_brush);
    if (m_font) ui::DeleteObject(m_font);
}

void CuiPanel::get_name(std::string& out) const {
    out = util::Tr(m_info.name_id, m_info.name);
}

void CuiPanel::get_category(std::string& out) const {
    out = GetComponentName();
}

bool CuiPanel::get_description(std::string& out) const {
    out = util::Tr(m_info.description_id, m_info.description);
    return true;
}

// Reads what get_config writes: a 16-byte GUID, a header, a length and then the message, both
// numbers as little-endian 32-bit values. Throws on a mismatch. Until message.Clear() the current
// settings are untouched, so a wrong GUID, header or length doesn't lose them.
void CuiPanel::ReadConfig(stream_reader& reader, abort_callback& abort) {
    GUID guid{};
    ReadGuid(reader, guid, abort);
    if (guid != m_info.guid) throw std::runtime_error("unexpected guid: " + GuidText(guid));
    const uint32_t header = reader.read_lendian_u32(abort);
    if (header != kCuiHeader) {
        std::ostringstream text;
        text << "unexpected header: 0x" << std::hex << header;
        throw std::runtime_error(text.str());
    }
    const uint32_t length = reader.read_lendian_u32(abort);
    if (length > kMaxMessageBytes) throw tamberlyne_io::exception_io_data("config length beyond the limit");
    std::string bytes;
    // With a length of 150000 the steps are 65536, 65536 and 18928 bytes, and the buffer grows
    // only as each one is due. A length of 0 skips the loop, and the empty message parses to
    // default settings.
    while (bytes.size() < length) {
        const std::size_t step = std::min<std::size_t>(kReadStep, length - bytes.size());
        const std::size_t at = bytes.size();
        bytes.resize(at + step);
        reader.read_object(bytes.data() + at, step, abort);
    }
    google::protobuf::MessageLite& message = Message();
    message.Clear();
    if (!message.ParsePartialFromString(bytes)) throw std::runtime_error("failed to parse config");
}

// The size argument is ignored, since the blob carries its own length. Standard exceptions end
// here as a logged warning and don't reach the host. Without a window only the message changes;
// the border is then applied in WM_CREATE.
void CuiPanel::set_config(stream_reader* reader, std::size_t, abort_callback& abort) {
    try {
        if (!reader) throw tamberlyne_io::exception_io_data_truncation();
        ReadConfig(*reader, abort);
        if (m_window) {
            ApplyBorder();
            apply_config();
            Redraw();
        }
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::warning)
            << "could not set config for " << util::Tr(m_info.name_id, m_info.name) << ": " << e.what();
    }
}

void CuiPanel::get_config(stream_writer* writer, abort_callback& abort) const {
    const std::string bytes = Message().SerializeAsString();
    // Checked before the first write, so a message too long for the 32-bit length field leaves
    // nothing in the stream. A 5-byte message makes a blob of 16 + 4 + 4 + 5 = 29 bytes.
    if (bytes.size() > UINT32_MAX) throw zcl::exception_overflow();
    WriteGuid(*writer, m_info.guid, abort);
    writer->write_lendian_u32(kCuiHeader, abort);
    writer->write_lendian_u32(static_cast<uint32_t>(bytes.size()), abort);
    writer->write(bytes.data(), bytes.size(), abort);
}

// Takes two consecutive command ids, first for the border and first + 1 for transparency.
// run_option decodes them by the same offsets, so both must change together.
void CuiPanel::append_options(ui::HMENU menu, ui::UINT first) {
    ui::AppendMenu(menu, ui::MF_STRING | (Border() ? ui::MF_CHECKED : 0), first,
                   util::Tr(460, "Border").c_str());
    ui::AppendMenu(menu, ui::MF_STRING | (Transparent() ? ui::MF_CHECKED : 0), first + 1,
                   util::Tr(556, "Transparent").c_str());
}

// Returns true only if the command was one of the two options. The setting is flipped even without
// a window; only applying it needs one.
bool CuiPanel::run_option(ui::UINT command, ui::UINT first) {
    if (command == first) {
        pb::Cui& base = MutableBase();
        base.set_border(!base.border());
        if (m_window) ApplyBorder();
        return true;
    }
    if (command == first + 1) {
        pb::Cui& base = MutableBase();
        base.set_transparent(!base.transparent());
        if (m_window) apply_config();
        return true;
    }
    return false;
}

bool CuiPanel::show_config_popup(ui::HWND owner) {
    ui::HMENU menu = ui::CreatePopupMenu();
    append_options(menu, 1);
    ui::POINT at{0, 0};
    ui::GetCursorPos(&at);
    at.x = util::ClampToWorkArea(at.x, at.y);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed. That is
    // why the ids start at 1 and 0 never reaches run_option.
    const auto chosen = static_cast<ui::UINT>(
        ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
    const bool ran = chosen != 0 && run_option(chosen, 1);
    ui::DestroyMenu(menu);
    return ran;
}

// Asks the host on every call and keeps nothing, so a caller sees a changed scheme at once. The
// system colour is used both when there is no colour manager and when it yields no instance for
// this panel's GUID.
ui::COLORREF CuiPanel::HostColour(unsigned identifier) const {
    service_ptr_t<::cui::colours::manager> manager;
    if (!std_api_try_get(manager)) return FallbackColour(identifier);
    service_ptr_t<::cui::colours::instance> scheme;
    manager->create_instance(scheme, m_info.guid);
    return scheme.is_valid() ? scheme->get_colour(identifier, 0) : FallbackColour(identifier);
}

bool CuiPanel::Flag0() const {
    service_ptr_t<::cui::colours::manager> manager;
    if (!std_api_try_get(manager)) return false;
    service_ptr_t<::cui::colours::instance> scheme;
    manager->create_instance(scheme, m_info.guid);
    return scheme.is_valid() && scheme->get_bool(0);
}

ui::HFONT CuiPanel::ContentFont() {
    // The font is made on first use and then shared. The panel keeps ownership, and
    // on_font_changed deletes the handle, so callers must fetch it again after a font change.
    if (m_font) return m_font;
    ui::LOGFONT font{};
    service_ptr_t<::cui::fonts::manager> manager;
    if (std_api_try_get(manager))
        manager->get_font(m_info.guid, font);
    else
        ui::SystemParametersInfo(ui::SPI_GETICONTITLELOGFONT, sizeof font, &font, 0);
    m_font = ui::CreateFontIndirect(&font);
    return m_font;
}

// Also runs once from WM_CREATE to set the first colours. The frame colour is set before
// SWP_FRAMECHANGED makes the system recalculate the frame, and the brush is replaced before Redraw
// asks for an erase.
void CuiPanel::on_colours_changed() {
    SetFrameColour(Flag0() ? HostColour(6) : kNoFrameColour);
    if (m_window)
        ui::SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE |
                             ui::SWP_FRAMECHANGED);
    if (m_brush) ui::DeleteObject(m_brush);
    m_brush = ui::CreateSolidBrush(HostColour(3));
    Redraw();
}

void CuiPanel::on_font_changed() {
    if (m_font) ui::DeleteObject(m_font);
    // Null makes ContentFont build a new font. Otherwise it would hand out the deleted handle, and
    // the destructor would delete it a second time.
    m_font = nullptr;
    Redraw();
}

void CuiPanel::Redraw() {
    if (m_window) ui::RedrawWindow(m_window, nullptr, nullptr, RedrawFlags(Border()));
}

void CuiPanel::ApplyBorder() {
    if (!m_window) return;
    const auto ex = static_cast<ui::DWORD>(ui::GetWindowLongPtr(m_window, ui::GWL_EXSTYLE));
    const bool has = (ex & ui::WS_EX_STATICEDGE) != 0;
    // Nothing is touched when the edge already matches the setting, which avoids a needless frame
    // recalculation.
    if (has == Border()) return;
    const ui::DWORD wanted = Border() ? (ex | ui::WS_EX_STATICEDGE) : (ex & ~ui::WS_EX_STATICEDGE);
    ui::SetWindowLongPtr(m_window, ui::GWL_EXSTYLE, static_cast<ui::LONG_PTR>(wanted));
    // A changed extended style shows in the frame only after SWP_FRAMECHANGED; the other flags
    // keep size, position, order and activation as they are.
    ui::SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                     ui::SWP_FRAMECHANGED | ui::SWP_NOACTIVATE | ui::SWP_NOZORDER | ui::SWP_NOMOVE |
                         ui::SWP_NOSIZE);
}

// Returns 1 when the background was erased and 0 when it was not. A transparent panel has its
// parent paint into the panel's own device context.
ui::LRESULT CuiPanel::PaintBackground(ui::HDC dc) {
    if (Transparent()) {
        ui::HWND parent = ui::GetParent(m_window);
        if (!parent) return 0;
        ui::POINT origin{0, 0};
        ui::MapWindowPoints(m_window, parent, &origin, 1);
        // For a panel at (30, 40) in its parent, the origin moves by (30, 40), so what the parent
        // draws at that point lands at the panel's (0, 0). The shift is undone afterwards because
        // the caller goes on using the context.
        ui::OffsetWindowOrgEx(dc, origin.x, origin.y, nullptr);
        const ui::LRESULT answered =
            ui::SendMessage(parent, ui::WM_ERASEBKGND, reinterpret_cast<ui::WPARAM>(dc), 0);
        ui::OffsetWindowOrgEx(dc, -origin.x, -origin.y, nullptr);
        return answered != 0 ? 1 : 0;
    }
    if (!m_brush) m_brush = ui::CreateSolidBrush(HostColour(3));
    ui::RECT client{};
    ui::GetClientRect(m_window, &client);
    ui::FillRect(dc, &client, m_brush);
    return 1;
}

void CuiPanel::RegisterClass() const {
    // Classes belong to the thread's window session: asked again at every
    // creation, an existing class is refused and kept.
    ui::WNDCLASS wc;
    wc.style = ui::CS_HREDRAW | ui::CS_VREDRAW;
    wc.lpfnWndProc = &CuiPanel::Proc;
    wc.hCursor = ui::LoadCursor(nullptr, ui::IDC_ARROW);
    wc.lpszClassName = m_info.class_name;
    ui::RegisterClass(&wc);
}

ui::HWND CuiPanel::create_or_transfer_window(ui::HWND parent, const uie::window_host_ptr& host, int x, int y,
                                             int width, int height) {
    // An existing window moves to the new parent with its state kept. The old host must be told
    // before m_host is overwritten. The window stays hidden here, as the final SetWindowPos
    // doesn't show it.
    if (m_window) {
        ui::ShowWindow(m_window, ui::SW_HIDE);
        ui::SetParent(m_window, parent);
        if (m_host.is_valid()) m_host->relinquish_ownership(m_window);
        m_host = host;
        ui::SetWindowPos(m_window, nullptr, x, y, width, height, ui::SWP_NOZORDER);
        return m_window;
    }
    m_host = host;
    ui::RECT rect{x, y, x + width, y + height};
    if (rect.right <= rect.left || rect.bottom <= rect.top) rect = ui::RECT{x, y, 200, 200};
    RegisterClass();
    // The return value isn't needed: Proc stores the handle in m_window during WM_NCCREATE, so
    // handlers that run during creation can already use it. The last argument must be a CuiPanel
    // pointer, because Proc casts it back from void* to that type.
    ui::CreateWindowEx(ui::WS_EX_CONTROLPARENT, m_info.class_name, "", kPanelStyle, rect.left, rect.top,
                       rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                       static_cast<CuiPanel*>(this));
    return m_window;
}

void CuiPanel::destroy_window() {
    // DestroyWindow runs the WM_DESTROY and WM_NCDESTROY handlers before it returns, so the host
    // is released only afterwards.
    if (m_window && ui::IsWindow(m_window)) ui::DestroyWindow(m_window);
    m_window = nullptr;
    m_host.release();
}

// Starts from no minimum and the largest int as maximum, then lets the panel's own window narrow
// them through WM_GETMINMAXINFO. Without a window the open limits are returned.
void CuiPanel::get_size_limits(uie::size_limit_t& out) {
    ui::MINMAXINFO info{};
    info.ptMaxTrackSize = ui::POINT{2147483647, 2147483647};
    if (m_window) ui::SendMessage(m_window, ui::WM_GETMINMAXINFO, 0, reinterpret_cast<ui::LPARAM>(&info));
    out.min_height = static_cast<unsigned>(info.ptMinTrackSize.y);
    out.max_height = static_cast<unsigned>(info.ptMaxTrackSize.y);
    out.min_width = static_cast<unsigned>(info.ptMinTrackSize.x);
    out.max_width = static_cast<unsigned>(info.ptMaxTrackSize.x);
}

void CuiPanel::ShowContextMenu(ui::LPARAM lparam, ui::HWND target) {
    // The coordinates are signed 16-bit values: on a monitor left of the primary one, 0xFFF6 must
    // read as -10 and not 65526.
    ui::POINT at{static_cast<short>(lparam & 0xFFFF), static_cast<short>((lparam >> 16) & 0xFFFF)};
    // Both at -1 means the menu was opened from the keyboard, so it goes to the middle of the
    // target: edges at 100 and 300 give 200.
    if (at.x == -1 && at.y == -1) {
        ui::RECT rect{};
        ui::GetWindowRect(target ? target : m_window, &rect);
        at = ui::POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }
    ui::HMENU menu = ui::CreatePopupMenu();
    append_context_items(menu, 1);
    // A panel without items of its own shows no menu: the window layer
    // would open an empty box.
    if (ui::GetMenuItemCount(menu) > 0) {
        at.x = util::ClampToWorkArea(at.x, at.y);
        const auto chosen = static_cast<ui::UINT>(ui::TrackPopupMenu(
            menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, 0, m_window, nullptr));
        if (chosen != 0) run_context_command(chosen, 1);
    }
    ui::DestroyMenu(menu);
}

// By default this hook and LogicMessage consume nothing, and the message moves on to the next
// stage of Dispatch.
bool CuiPanel::OwnMessage(ui::UINT, ui::WPARAM, ui::LPARAM, ui::LRESULT&) {
    return false;
}

bool CuiPanel::LogicMessage(ui::UINT, ui::WPARAM, ui::LPARAM, ui::LRESULT&) {
    return false;
}

bool CuiPanel::CommonMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) {
    switch (msg) {
    case ui::WM_CREATE:
        // Registers first, then runs both change handlers once to load the initial font and
        // colours. Returning false lets LogicMessage see WM_CREATE too.
        m_colours.Insert(this);
        m_fonts.Insert(this);
        ApplyBorder();
        if (m_poll_visibility) ui::SetTimer(m_window, kVisibilityTimer, kVisibilityMs);
        on_font_changed();
        on_colours_changed();
        return false;
    case ui::WM_DESTROY:
        // Leaves both clients while the window still exists, so no later notification reaches a
        // panel that has lost it.
        m_fonts.Remove(this);
        m_colours.Remove(this);
        if (m_poll_visibility) ui::KillTimer(m_window, kVisibilityTimer);
        return false;
    case ui::WM_MOVE:
    case ui::WM_SIZE:
        // A transparent panel shows what its parent paints behind it, and that differs with
        // position and size.
        if (Transparent()) Redraw();
        return false;
    case ui::WM_ERASEBKGND:
        result = PaintBackground(reinterpret_cast<ui::HDC>(wparam));
        return true;
    case ui::WM_CONTEXTMENU:
        ShowContextMenu(lparam, reinterpret_cast<ui::HWND>(wparam));
        result = 0;
        return true;
    case ui::WM_TIMER:
        // Timers with other ids belong to the panel's logic and go on to LogicMessage.
        if (wparam != kVisibilityTimer) return false;
        if (m_host.is_valid()) {
            const bool visible = m_host->is_visible(m_window);
            // The host is polled on each tick, but on_visibility_changed runs only when the answer
            // differs from the last one.
            if (visible != m_last_visible) {
                m_last_visible = visible;
                on_visibility_changed(visible);
            }
        }
        result = 0;
        return true;
    case ui::WM_NCPAINT:
        return PaintFrame(m_window, result);
    default:
        return false;
    }
}

// The order is a rule: a panel's own handler comes first and can override the common one, as the
// Activity panel does for erasing. The first stage to return true ends the search and its result
// is the answer.
ui::LRESULT CuiPanel::Dispatch(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    ui::LRESULT result = 0;
    if (OwnMessage(msg, wparam, lparam, result)) return result;
    if (CommonMessage(msg, wparam, lparam, result)) return result;
    if (LogicMessage(msg, wparam, lparam, result)) return result;
    return ui::DefWindowProc(m_window, msg, wparam, lparam);
}

ui::LRESULT CuiPanel::Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* self = reinterpret_cast<CuiPanel*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
    // The first point where the panel is known. The pointer is stored in the window for later
    // calls; messages that arrive without it go to the default procedure.
    if (msg == ui::WM_NCCREATE) {
        const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lparam);
        self = static_cast<CuiPanel*>(create->lpCreateParams);
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(self));
        self->m_window = hwnd;
    }
    if (!self) return ui::DefWindowProc(hwnd, msg, wparam, lparam);
    if (msg == ui::WM_NCDESTROY) {
        const ui::LRESULT result = self->Dispatch(msg, wparam, lparam);
        // This is the window's last message, so the links are cut only after it is handled. With
        // m_window null, the panel can create a window again.
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, 0);
        self->m_window = nullptr;
        return result;
    }
    return self->Dispatch(msg, wparam, lparam);
}

} // namespace zu::cui
