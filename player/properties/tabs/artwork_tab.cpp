// The Artwork tab: the five album-art types of the dialog's files, imported
// from files (menu, click, drop), exported, and cleared.
#include "player/properties/tabs/artwork_tab.h"

#include "foundation/zcl/format.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdiplus.h"
#include "player/properties/jobs/art_load.h"
#include "player/properties/tabs/image_viewer.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/album_art.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/image_save_dialog.h"
#include "sdk/ui/image_viewer.h"
#include "sdk/ui/popup_windows.h"
#include "uilib/cell_types.h"
#include "uilib/data_objects.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace MultiProperties {

namespace {

// Indexed by list row, as is artwork_row_type, so the two orders must agree.
constexpr const char* g_type_names[5] = {"Front cover", "Back cover", "Artist", "Disc", "Icon"};
// Written as UTF-8 byte escapes, so the text does not depend on the encoding of the source file.
constexpr const char* g_guillemet_open = "\xC2\xAB";
constexpr const char* g_guillemet_close = "\xC2\xBB";
constexpr const char* g_times = "\xC3\x97";

bool equals_ascii_nocase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// A row past the end gives the type of row 0 rather than reading outside the array. Callers for
// whom that would be the wrong picture must test row < 5 themselves.
const GUID& artwork_row_type(std::size_t row) {
    return album_art_ids::all[row < 5 ? row : 0];
}

// Judges by the name alone and does not open the file. The folder is cut off first, so the dot in
// art.png/readme does not count; cover.JPG passes because case is ignored.
bool artwork_accepts_file(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = name.substr(dot + 1);
    for (const char* known :
         {"jpg", "jpeg", "jpe", "bmp", "tif", "tiff", "png", "gif", "webp", "jxl", "heic", "avif"})
        if (equals_ascii_nocase(extension, known)) return true;
    return false;
}

// Takes the first track that leads to a native folder and skips those without a native path. The
// result keeps its trailing separator: /music/a.flac gives /music/. It is empty when no track
// qualifies.
std::string artwork_default_folder(const metadb_handle_list_t& tracks) {
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        const char* path = tracks[i]->get_location().get_path();
        // A path inside an archive counts as the archive's own path.
        std::string outer = path;
        while (outer.rfind("unpack://", 0) == 0 || outer.rfind("zip://", 0) == 0) {
            const std::size_t bar = outer.find('|');
            if (bar == std::string::npos) break;
            outer = outer.substr(outer.find("://") + 3, bar - outer.find("://") - 3);
        }
        zcl::stringLite native;
        if (!tamberlyne_io::filesystem::g_get_native_path(outer.c_str(), native)) continue;
        const std::string text = native.c_str();
        const std::size_t cut = text.find_last_of("/\\:|");
        if (cut != std::string::npos) return text.substr(0, cut + 1);
    }
    return {};
}

std::string artwork_cell_text(const CPropertiesState& state, std::size_t row, std::size_t column) {
    // While the art loads the list has a single row, and its first column carries this notice.
    if (!state.artLoaded) return column == 0 ? "Loading album art..." : std::string();
    if (row >= 5) return {};
    const auto it = state.albumArt.find(artwork_row_type(row));
    // Three cases follow from here: no entry means no picture of this type, an entry without data
    // means that the files disagree, and an entry with data is one picture shared by them.
    const artEntry_t* entry = it == state.albumArt.end() ? nullptr : &it->second;
    const std::string none = std::string(g_guillemet_open) + "none" + g_guillemet_close;
    switch (column) {
    case 0:
        return g_type_names[row];
    case 1:
        if (!entry) return "+";
        // Empty for a real picture, because the list draws the thumbnail in this cell.
        return entry->data.is_valid() ? std::string()
                                      : std::string(g_guillemet_open) + "N/A" + g_guillemet_close;
    case 2:
        if (!entry) return none;
        if (!entry->data.is_valid()) {
            if (entry->fileCount == 0) return none;
            // With 3 pictures found in 10 files this reads "3 of 10 files have album art" between
            // the guillemets.
            return std::string(g_guillemet_open) + std::to_string(entry->fileCount) + " of " +
                   std::to_string(entry->filesLooked) + " files have album art" + g_guillemet_close;
        } else {
            std::string text = zcl::format_file_size(entry->data->size()).c_str();
            // A width of zero means that the dimensions are not known, so their line is left out.
            // The line breaks rely on the multi-line cell type that create() sets for this column.
            if (entry->width != 0)
                text += "\r\n" + std::to_string(entry->width) + "x" + std::to_string(entry->height);
            if (!entry->format.empty()) text += "\r\n" + entry->format;
            return text;
        }
    case 3:
        return entry ? g_times : std::string();
    default:
        return {};
    }
}

// Shared by the menu, a click and a drop. Returns false with the state unchanged when the art is
// not loaded or the file cannot be read; otherwise the answer is that of setArtType.
bool artwork_import_file(CPropertiesState& state, std::size_t row, const char* path) {
    if (!state.artLoaded) {
        setArtType(state, artwork_row_type(row), nullptr); // refuses with its status line
        return false;
    }
    tlyn::memBlock::ptr data;
    try {
        // Read completely before the state is touched, so a failed read leaves the present picture
        // in place.
        data = readImageFile(path);
    } catch (const std::exception& e) {
        popup_message_show((std::string("Album art import failed: ") + e.what()).c_str(), "Information", 0);
        return false;
    }
    return setArtType(state, artwork_row_type(row), data);
}

class CListControlArtwork final : public CListControlTabBase {
public:
    using CListControlTabBase::CListControlTabBase;

    void create(ui::HWND parent) {
        createWindow(parent);
        m_list.list_header_create(ui::HDS_FULLDRAG);
        const int dpi = m_state->dpi[0];
        // Widths are given for 96 per inch and scaled: at 144, 100 becomes 150. The order of the
        // columns is fixed, since the text, drawing and click code address them by the indexes 0
        // to 3.
        m_list.list_header_add_column("Name", 100 * dpi / 96);
        m_list.list_header_add_column("Image", m_state->thumbnailSize[0]);
        m_list.list_header_add_column("Details", 200 * dpi / 96);
        m_list.list_header_add_column("", 20 * dpi / 96);
        // As tall as the thumbnail box, so a thumbnail that fits the box also fits its row.
        m_list.rowHeight = m_state->thumbnailSize[1];
        m_list.cellType = [this](size_t, size_t column) -> const cell_type* {
            return m_state->artLoaded && column == 2 ? &cellMultiLineText : nullptr;
        };
        // Evaluated anew for each cell, so a type whose picture could not be decoded falls back to
        // the cell's text.
        m_list.drawsCell = [this](size_t item, size_t column) {
            return column == 1 && thumbnail(item) != nullptr;
        };
        m_list.drawCell = [this](size_t item, size_t, ui::HDC dc, const ui::RECT& rect) {
            drawThumbnail(item, dc, rect);
        };
        m_ready = true;
        // The callback captures this, so the token is kept in m_changed and ends the subscription
        // with the tab.
        m_changed = m_state->albumArtChanged->subscribe([this] {
            // The rows may mean something else after the change, from the single loading line to
            // the five types, so the old selection is dropped before the reload.
            m_list.SelectNone();
            m_list.ReloadData();
        });
        m_list.ReloadData();
    }

    std::string tabName() override { return "Album art"; }
    bool wantsAlbumArt() override { return true; }

    // The pointer is borrowed from the image in the state's map: use it at once and do not keep
    // it, since a change of the art may replace the entry.
    const tlyn::bitmap* thumbnail(std::size_t row) const {
        if (!m_state->artLoaded || row >= 5) return nullptr;
        const auto it = m_state->albumArt.find(artwork_row_type(row));
        if (it == m_state->albumArt.end() || !it->second.thumbnail.is_valid()) return nullptr;
        return it->second.thumbnail->nativeBitmap();
    }

    // The thumbnail at its own size, centred in the thumbnail box from the
    // cell's top left; a failure leaves the cell empty.
    void drawThumbnail(std::size_t row, ui::HDC dc, const ui::RECT& cell) {
        const tlyn::bitmap* source = thumbnail(row);
        if (!source) return;
        // The sizes are cast to int before the subtraction, because an unsigned difference would
        // wrap for a picture larger than the box. A box of 100 and a width of 60 give an offset of
        // 20.
        draw_bitmap_at(dc, *source, cell.left + (m_state->thumbnailSize[0] - static_cast<int>(source->width())) / 2,
                       cell.top + (m_state->thumbnailSize[1] - static_cast<int>(source->height())) / 2);
    }

    // True also for a type on which the files disagree. Such a type can be removed but not
    // exported, which is why hasData exists beside it.
    bool hasEntry(std::size_t row) const {
        return row < 5 && m_state->albumArt.count(artwork_row_type(row)) != 0;
    }
    bool hasData(std::size_t row) const {
        const auto it = m_state->albumArt.find(artwork_row_type(row));
        return row < 5 && it != m_state->albumArt.end() && it->second.data.is_valid();
    }

    // The menu for the selection; false when it got no items.
    bool buildMenu(ui::HMENU menu) {
        const std::vector<std::size_t> sel = selectedRows();
        // Import and export need one target row. With several rows selected just removal is
        // offered, and with none the any_of below is false and the menu stays empty.
        if (sel.size() == 1) {
            ui::AppendMenu(menu, ui::MF_STRING, cmdArtImport, "Import from file...");
            ui::AppendMenu(menu, ui::MF_STRING | (hasData(sel[0]) ? 0 : ui::MF_GRAYED), cmdArtExport,
                           "Export to file...");
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            ui::AppendMenu(menu, ui::MF_STRING | (hasEntry(sel[0]) ? 0 : ui::MF_GRAYED), cmdArtClear,
                           "Remove");
            return true;
        }
        if (std::any_of(sel.begin(), sel.end(), [this](std::size_t r) { return hasEntry(r); })) {
            ui::AppendMenu(menu, ui::MF_STRING, cmdArtClear, "Remove");
            return true;
        }
        return false;
    }

    bool buildContextMenu(ui::HMENU menu) override { return m_state->artLoaded && buildMenu(menu); }
    bool appendSelectionMenu(ui::HMENU menu) override {
        // Tested before the submenu is created, so the early return leaves no menu handle behind.
        if (!m_state->artLoaded || selectedRows().empty()) return false;
        ui::HMENU sub = ui::CreatePopupMenu();
        const bool any = buildMenu(sub);
        // Attaching the submenu hands it to the parent menu, which destroys it along with itself.
        // An empty one is still attached, but grayed.
        ui::AppendMenu(menu, ui::MF_POPUP | (any ? 0 : ui::MF_GRAYED), reinterpret_cast<ui::UINT_PTR>(sub),
                       "Selection");
        return true;
    }

    bool runCommand(unsigned id) override {
        // The menu may have been built earlier, so loading state and selection are checked again
        // here.
        if (!m_state->artLoaded) return false;
        const std::vector<std::size_t> sel = selectedRows();
        switch (id) {
        case cmdArtImport:
            if (sel.size() == 1) import(sel[0]);
            // True means that the command belongs to this tab, even when the selection gave it
            // nothing to do.
            return true;
        case cmdArtExport:
            if (sel.size() == 1 && hasData(sel[0])) exportPicture(sel[0]);
            return true;
        case cmdArtClear:
            clear(sel);
            return true;
        default:
            return false;
        }
    }

    void clear(const std::vector<std::size_t>& rows) {
        std::vector<GUID> types;
        // Without this test artwork_row_type would map a stray row to the first type and clear the
        // wrong picture.
        for (std::size_t row : rows)
            if (row < 5) types.push_back(artwork_row_type(row));
        clearArtTypes(*m_state, types);
    }

    void import(std::size_t row) {
        if (!m_state->artLoaded) {
            // The empty path is not read: with no art loaded the function reports the refusal and
            // returns. Going this way avoids opening a file dialog whose answer could not be used.
            artwork_import_file(*m_state, row, "");
            return;
        }
        std::string path;
        const std::string folder = artwork_default_folder(m_state->tracks);
        if (!tlyn::fileDialogRun(ui::detail::to_handle(ui::GetParent(m_list.m_hWnd)),
                                 "Image files|*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.webp|All files|*.*", nullptr,
                                 "Import image file", folder.empty() ? nullptr : folder.c_str(), path, false))
            return;
        // The dialog answers a native path; the file systems read URLs.
        if (!path.empty() && path[0] == '/') path = "file://" + path;
        artwork_import_file(*m_state, row, path.c_str());
    }

    void exportPicture(std::size_t row) {
        const auto it = m_state->albumArt.find(artwork_row_type(row));
        // An entry without data has no single picture to save, so nothing is opened for it.
        if (it == m_state->albumArt.end() || !it->second.data.is_valid()) return;
        const std::string folder = artwork_default_folder(m_state->tracks);
        tlyn::imageSaveDialog(it->second.data, ui::detail::to_handle(ui::GetParent(m_list.m_hWnd)),
                              folder.empty() ? nullptr : folder.c_str());
    }

    // ---- the list ----
    size_t listGetItemCount(ctx_t) override { return m_state->artLoaded ? 5 : 1; }
    std::string listGetSubItemText(ctx_t, size_t item, size_t column) override {
        return artwork_cell_text(*m_state, item, column);
    }
    // The loading line cannot be selected, so commands that work on the selection find nothing
    // while loading.
    bool listCanSelectItem(ctx_t, size_t) override { return m_state->artLoaded; }
    void listSubItemClicked(ctx_t, size_t item, size_t column) override {
        if (!m_state->artLoaded || item >= 5) return;
        // The two columns complement each other: the plus imports into a type without an entry,
        // the cross removes an existing one. A click on a present thumbnail does nothing, so it
        // cannot replace a picture by accident.
        if (column == 1 && !hasEntry(item)) import(item);
        if (column == 3 && hasEntry(item)) clear({item});
    }
    bool listRemoveItems(ctx_t, const zcl::bit_array&) override {
        // Works on the selection and not on the mask it is given.
        clear(selectedRows());
        return true;
    }
    // Enter or a double click: the row's picture in the viewer.
    void listExecuteItem(ctx_t, size_t item) override {
        if (!m_state->artLoaded || item >= 5) return;
        const auto it = m_state->albumArt.find(artwork_row_type(item));
        // Files that disagree leave the data empty, and there is then no one picture to show.
        if (it == m_state->albumArt.end() || it->second.data.is_empty()) return;
        service_get_checked<image_viewer>()->show(ui::detail::to_handle(FindOwningPopup(m_list.m_hWnd)),
                                                  it->second.data);
    }
    uint32_t listDragDropTypes(ctx_t) override { return 2; }
    ui::DWORD listDragDropAccept(ctx_t, ui::IDataObject* data, bool& showDropMark) override {
        showDropMark = false;
        // Uses the same search as the drop itself, so the cursor promises a copy exactly when one
        // of the dragged files has an accepted extension.
        return droppedPath(data).empty() ? ui::DROPEFFECT_NONE : ui::DROPEFFECT_COPY;
    }
    void listOnDrop(ctx_t, ui::IDataObject* data, ui::POINT screen) override {
        const std::string path = droppedPath(data);
        if (path.empty()) return;
        // The drop point comes in screen coordinates, while the hit test works in those of the
        // list window.
        ui::ScreenToClient(m_list.m_hWnd, &screen);
        size_t row = SIZE_MAX;
        // A drop beside the rows is ignored. During loading it can hit the loading line, and
        // artwork_import_file then refuses it.
        if (m_list.ItemFromPoint(screen, row) && row < 5) artwork_import_file(*m_state, row, path.c_str());
    }

    // Picks the first file with an accepted extension and ignores the rest: notes.txt, a.png,
    // b.jpg gives a.png. Empty when the data holds no file list or none of the files fits.
    static std::string droppedPath(ui::IDataObject* data) {
        zcl::mem_block bytes;
        if (ui::FAILED(dataobject_get_bytes(data, ui::CF_HDROP, bytes))) return {};
        const auto paths = ui::paths_from_hdrop(
            std::span<const ui::BYTE>(static_cast<const ui::BYTE*>(bytes.ptr), bytes.size));
        for (const std::string& p : paths)
            if (artwork_accepts_file(p)) return p;
        return {};
    }

private:
    // Destroyed before the base class and its list, so the callback cannot reach a list that is
    // already gone.
    std::unique_ptr<callback_registry::token> m_changed;
};

IPropertiesTab::ptr make_artwork_tab(ui::HWND parent, const CPropertiesState::ptr& state) {
    auto tab = make_properties_tab<CListControlArtwork>(state);
    tab->create(parent);
    return tab;
}

} // namespace MultiProperties
