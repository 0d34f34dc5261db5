// The stream choice dialog: the list of a file's audio streams over the
// owner-data list, loaded by a CPU-pool job that shares the stream records
// and the abort token with the window.
#include "player/playback/ui/stream_choice_dialog.h"

#include <bit>
#include <cstdlib>
#include <stdexcept>
#include <memory>
#include <vector>

#include "foundation/zcl/guid.h"
#include "foundation/zcl/stringLite.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/playback/input/stream_choice.h"
#include "player/playback/res/playback_dialogs.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/channel_mask.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/threads/message_loop.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/win32_utils.h"

namespace tlyn_playback {

namespace {

namespace r = tlyn::res;

using stream_list = std::vector<file_info_impl>;

// Gives null when the field is missing, so callers can tell an absent field from an empty one. The
// result comes from info and is used at once, while info is still alive.
const char* info_text(const file_info& info, const char* name) {
    const std::size_t at = info.find_info_field(name);
    return at == SIZE_MAX ? nullptr : info.info_value_at(at);
}

// A missing field and text without leading digits both give 0. strtoul stops at the first
// non-digit, so "44100 Hz" reads as 44100.
uint32_t info_number(const file_info& info, const char* name) {
    const char* text = info_text(info, name);
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

// Rows of 20 pixels at 96 DPI, scaled to the window's DPI.
class stream_list_control : public CListControlOwnerData {
public:
    using CListControlOwnerData::CListControlOwnerData;
    // Multiplying before dividing keeps the fraction in integer arithmetic: at 144 DPI, 20 * 144 /
    // 96 gives 30.
    int GetItemHeight() const override { return 20 * dpi_of_window(m_hWnd).cy / 96; }
};

// The object belongs to its window: DWLP_USER holds the pointer from WM_INITDIALOG on, and
// WM_NCDESTROY deletes it. The list asks it for rows through the owner-data host interface. load()
// fetches the records on the pool, loaded() installs them on the main thread, and confirm() stores
// the chosen row.
class stream_choice_dialog final : public IListControlOwnerDataHost {
public:
    explicit stream_choice_dialog(const char* path) : m_path(path) {}

    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<stream_choice_dialog*>(lparam);
            // The pointer is stored before init() runs, because messages sent to the dialog during
            // init() find the object through of(). Earlier messages find null there and are left
            // unhandled.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), true);
            self->init();
            return ui::TRUE;
        }
        auto* self = of(hwnd);
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            // A non-zero high word is a control's notification code. Button clicks carry 0 there,
            // and so does the IDOK that listExecuteItem() posts.
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            if (ui::LOWORD(wparam) == ui::IDOK) {
                self->confirm();
                return ui::TRUE;
            }
            if (ui::LOWORD(wparam) == ui::IDCANCEL) {
                ui::DestroyWindow(hwnd);
                return ui::TRUE;
            }
            return ui::FALSE;
        case ui::WM_DESTROY:
            // A load still running stops at its next check, and its result
            // is dropped.
            self->m_abort->abort();
            modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), false);
            return ui::FALSE;
        case ui::WM_NCDESTROY:
            // The pointer is cleared before the delete, so a later of() on this handle gives null.
            // Deleting here and not in WM_DESTROY keeps m_list alive while its own child window is
            // being destroyed.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    // Comparing the dialog procedure identifies the window first. In another kind of dialog,
    // DWLP_USER holds something unrelated and must not be cast. The result is also null before
    // WM_INITDIALOG and after WM_NCDESTROY.
    static stream_choice_dialog* of(ui::HWND hwnd) {
        if (!hwnd || ui::GetWindowLongPtr(hwnd, ui::DWLP_DLGPROC) != reinterpret_cast<ui::LONG_PTR>(&proc))
            return nullptr;
        return reinterpret_cast<stream_choice_dialog*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    }

    CListControlOwnerData& list() { return m_list; }

    // ---- The list's data ----

    size_t listGetItemCount(ctx_t) override { return m_streams ? m_streams->size() : 1; }
    // While m_streams is null the list has one row, and this text is its status line. A file that
    // loads with zero streams shows no rows at all.
    std::string listGetSubItemText(ctx_t, size_t item, size_t) override {
        if (!m_streams) return m_failed ? "Error" : "Loading, please wait...";
        return item < m_streams->size() ? stream_choice_describe((*m_streams)[item]) : std::string();
    }
    // The status row is not a stream, so selection is refused until records exist.
    bool listCanSelectItem(ctx_t, size_t) override { return m_streams != nullptr; }
    // With no single row selected, the last choice stays in m_selected, and OK would still store
    // that one.
    void listSelChanged(ctx_t) override {
        const size_t at = m_list.list_single_selection();
        if (at != CListControlOwnerData::npos) m_selected = at;
    }
    // Posts IDOK instead of calling confirm(): confirm() destroys the window and with it this
    // object and the list, while the list's own call is still on the stack.
    void listExecuteItem(ctx_t, size_t item) override {
        if (!m_streams || item >= m_streams->size()) return;
        m_list.SelectSingle(item);
        m_selected = item;
        ui::PostMessage(m_hwnd, ui::WM_COMMAND, ui::IDOK, 0);
    }

private:
    void init() {
        zcl::stringLite shown;
        tamberlyne_io::filesystem::g_get_display_path(m_path.c_str(), shown);
        ui::SetDlgItemText(m_hwnd, r::stream_choice_path, shown.c_str());
        if (!m_list.CreateInDialog(m_hwnd, r::stream_choice_list))
            throw std::runtime_error("The list of audio streams could not be created");
        m_list.selectionMode = 1;
        m_list.list_header_create(ui::HDS_FULLDRAG);
        m_list.AddColumnDLU("Available audio streams", 236);
        // Shows the one-row "Loading" state before the job starts. The result comes back through
        // the main thread's queue, so loaded() finds the list and its column already made.
        m_list.ReloadData();
        load();
        ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    }

    // Reads the streams on the CPU pool. The job keeps its own references
    // to the token and the records, so it may outlive the window.
    void load() {
        auto abort = m_abort;
        std::string path = m_path;
        // The raw pointer does not keep the dialog alive. The job merely passes it on, and it is
        // dereferenced on the main thread after the token check.
        stream_choice_dialog* self = this;
        cpuThreadPoolRunSingle([abort, path, self] {
            std::shared_ptr<stream_list> streams;
            uint32_t default_stream = 0;
            // Filled by open() and handed to loaded(), where it is the key, together with the
            // path, under which the choice is looked up and later stored.
            GUID entry = zcl::guid_null;
            try {
                service_ptr opened =
                    service_get_checked<input_manager>()->open(input_stream_info_reader::class_guid, nullptr, path.c_str(), *abort,
                                               &entry);
                service_ptr_t<input_stream_info_reader> reader;
                // This exception ends in the catch-all below, so a file that opens without a
                // stream reader shows the "Error" row like any other failed load.
                if (!opened.is_valid() || !opened->service_query_t(reader))
                    throw tamberlyne_io::exception_io_unsupported_format();
                const uint32_t count = reader->stream_count();
                default_stream = reader->default_stream();
                streams = std::make_shared<stream_list>(count);
                for (uint32_t i = 0; i < count; ++i) {
                    file_info_impl& record = (*streams)[i];
                    // One unreadable stream does not cost the others their rows. An abort raised
                    // in here is caught as well; the token check in the posted call then drops the
                    // whole result.
                    try {
                        reader->get_stream_info(i, record, *abort);
                    } catch (...) {
                        // Only this stream's row says so.
                        record.clear_all();
                        // The record was emptied first, so no half-read bitrate or language
                        // follows the error text in the row.
                        record.replace_info_field("codec", "<error>");
                    }
                }
            } catch (const tamberlyne_io::exception_aborted&) {
                // The token is set in WM_DESTROY, so nobody is left to receive a result and
                // nothing is posted.
                return;
            } catch (...) {
                // A null list is how loaded() learns of the failure; a partly built one must not
                // reach it.
                streams.reset();
            }
            // The token is set on the main thread and this call runs there too, so the dialog
            // cannot go away between the check and the use of self.
            tlyn::postToMainThread([abort, self, streams, default_stream, entry] {
                // The window is gone once its token is set.
                if (abort->is_aborting()) return;
                self->loaded(streams, default_stream, entry);
            });
        });
    }

    void loaded(std::shared_ptr<stream_list> streams, uint32_t default_stream, const GUID& entry) {
        m_entry = entry;
        const int32_t stored = stream_choice_store_impl::program().get_choice(entry, m_path.c_str());
        m_streams = std::move(streams);
        if (!m_streams) {
            m_failed = true;
        } else {
            // A negative index or one past the end falls back to the file's default stream: a
            // stored 3 in a file with two streams is ignored.
            const bool valid = stored >= 0 && static_cast<std::size_t>(stored) < m_streams->size();
            m_selected = valid ? static_cast<std::size_t>(stored) : default_stream;
        }
        // The records must be in place first, because reloading asks listGetItemCount() again and
        // goes from the status row to the real rows.
        m_list.ReloadData();
        // default_stream has not been range-checked until here, and an empty list has no row to
        // select.
        if (m_streams && m_selected < m_streams->size()) {
            m_list.SelectSingle(m_selected);
            m_list.EnsureItemVisible(m_selected);
        }
    }

    // Without records, a decoder GUID or a row in range, OK closes the dialog and stores nothing.
    void confirm() {
        if (m_streams && m_entry != zcl::guid_null && m_selected < m_streams->size())
            stream_choice_store_impl::program().set_choice(m_entry, m_path.c_str(),
                                                           static_cast<int32_t>(m_selected));
        // This must stay the last statement: destroying the window deletes the object before the
        // call returns.
        ui::DestroyWindow(m_hwnd);
    }

    ui::HWND m_hwnd = nullptr;
    std::string m_path;
    // Null until the job has answered, and after a failed load.
    std::shared_ptr<stream_list> m_streams;
    // Separates the two meanings of a null m_streams: still loading when false, failed when true.
    bool m_failed = false;
    GUID m_entry = zcl::guid_null;
    std::size_t m_selected = 0;
    // Shared with the job, which polls it after the dialog may have been deleted.
    std::shared_ptr<tamberlyne_io::abort_callback_impl> m_abort =
        std::make_shared<tamberlyne_io::abort_callback_impl>();
    // Declared last, so it is destroyed first, while the records it asks this host for still
    // exist.
    stream_list_control m_list{this};
};

} // namespace

std::string stream_choice_describe(const file_info& info) {
    std::string out;
    zcl::stringLite codec;
    // A record without codec information still gets a readable first part, so the later parts can
    // all start with a comma. Codec "AAC", bitrate "128" and language "eng" give "AAC, 128 kbps,
    // eng" before the format.
    out = info.codec_text(codec, " / ") ? codec.c_str() : "[unknown codec]";
    if (const char* bitrate = info_text(info, "bitrate")) out += std::string(", ") + bitrate + " kbps";
    if (const char* language = info_text(info, "stream_language")) out += std::string(", ") + language;
    audio_chunk_format format;
    format.sample_rate = info_number(info, "samplerate");
    format.channels = info_number(info, "channels");
    // More than 32 channels is damaged data: no format is described then.
    if (format.channels > 32) return out;
    format.channel_mask = info.channel_mask_from_info();
    // A mask is kept when it has one bit per channel. Mask 0x3 fits 2 channels, but with 6
    // channels it is replaced by the layout derived from the count.
    if (static_cast<uint32_t>(std::popcount(format.channel_mask)) != format.channels)
        format.channel_mask = channel_config_from_count(format.channels);
    zcl::stringLite text;
    audio_chunk_format_text(format, text);
    if (text.length() != 0) out += std::string(", ") + text.c_str();
    return out;
}

ui::HWND show_stream_choice(const char* path, ui::HWND owner) {
    auto* dialog = new stream_choice_dialog(path);
    // The object travels as the creation parameter and comes back as the lparam of WM_INITDIALOG,
    // where proc() ties it to the window.
    ui::HWND hwnd = ui::CreateDialogParam(r::module(), r::stream_choice_dialog, owner, &stream_choice_dialog::proc,
                                          reinterpret_cast<ui::LPARAM>(dialog));
    if (!hwnd) delete dialog;
    return hwnd;
}

CListControlOwnerData* stream_choice_list(ui::HWND dialog) {
    auto* self = stream_choice_dialog::of(dialog);
    return self ? &self->list() : nullptr;
}

} // namespace tlyn_playback
