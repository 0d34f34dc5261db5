// The clipboard: process-wide blocks by format, opened by one window at a time.
#include "platform/ui/core/exchange/clipboard.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/system/main_loop.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

struct entry {
    UINT format;
    HGLOBAL mem; // the clipboard's own block
};

struct clipboard {
    std::mutex mutex; // guards everything below
    bool open = false;
    std::thread::id holder;
    HWND opener = nullptr;
    HWND owner = nullptr;
    std::vector<entry> entries;
    bool changed = false; // since it was opened
    unsigned changes = 0;
};

void forget_window(HWND hwnd);

clipboard& board() {
    static clipboard* c = [] {
        detail::on_window_gone(forget_window);
        return new clipboard();
    }();
    return *c;
}

// The owner or opener gone: the data stays, and a clipboard left open by a
// destroyed window is closed so that it cannot stay locked for good.
void forget_window(HWND hwnd) {
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (c.owner == hwnd) c.owner = nullptr;
    if (c.open && c.opener == hwnd) {
        c.open = false;
        c.opener = nullptr;
    }
}

void require_loop() {
    if (!platform::message_loop::current())
        throw std::logic_error("the clipboard is used on the thread of a message loop");
}

bool held_here(const clipboard& c) {
    return c.open && c.holder == std::this_thread::get_id();
}

void clear(clipboard& c) {
    for (entry& e : c.entries)
        GlobalFree(e.mem);
    c.entries.clear();
}

entry* find(clipboard& c, UINT format) {
    for (entry& e : c.entries)
        if (e.format == format) return &e;
    return nullptr;
}

void put(clipboard& c, UINT format, HGLOBAL mem) {
    if (entry* e = find(c, format)) {
        if (e->mem != mem) GlobalFree(e->mem);
        e->mem = mem;
    } else {
        c.entries.push_back(entry{format, mem});
    }
}

std::vector<FORMATETC> offered_formats(IDataObject* object, HRESULT& hr) {
    std::vector<FORMATETC> formats;
    com_ptr<IEnumFORMATETC> e;
    hr = object->EnumFormatEtc(DATADIR_GET, e.put());
    if (FAILED(hr)) return formats;
    if (!e) {
        hr = E_UNEXPECTED;
        return formats;
    }
    FORMATETC f;
    ULONG got = 0;
    while (e->Next(1, &f, &got) == S_OK && got == 1)
        formats.push_back(f);
    return formats;
}

} // namespace

BOOL OpenClipboard(HWND owner) {
    require_loop();
    if (owner && !IsWindow(owner)) return FALSE;
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (c.open && !(held_here(c) && c.opener == owner)) {
        SetLastError(EBUSY);
        return FALSE;
    }
    c.open = true;
    c.holder = std::this_thread::get_id();
    c.opener = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    require_loop();
    clipboard& c = board();
    bool changed = false;
    {
        std::lock_guard lock(c.mutex);
        if (!held_here(c)) return FALSE;
        c.open = false;
        c.opener = nullptr;
        changed = c.changed;
        if (c.changed) ++c.changes;
        c.changed = false;
    }
    if (changed)
        if (detail::thread_state* st = detail::state_if_any()) st->backend().clipboard_closed();
    return TRUE;
}

BOOL EmptyClipboard() {
    require_loop();
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (!held_here(c)) return FALSE;
    clear(c);
    c.owner = c.opener;
    c.changed = true;
    return TRUE;
}

HWND GetClipboardOwner() {
    require_loop();
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    return c.owner;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    require_loop();
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    return find(c, format) ? TRUE : FALSE;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL mem) {
    require_loop();
    if (format == 0 || GlobalSize(mem) == 0) {
        SetLastError(EINVAL);
        return nullptr;
    }
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (!held_here(c)) {
        SetLastError(EPERM);
        return nullptr;
    }
    put(c, format, mem);
    c.changed = true;
    return mem;
}

HGLOBAL GetClipboardData(UINT format) {
    require_loop();
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (!held_here(c)) return nullptr;
    entry* e = find(c, format);
    return e ? e->mem : nullptr;
}

UINT RegisterClipboardFormat(const char* name) {
    return RegisterWindowMessage(name);
}

int GetClipboardFormatName(UINT format, char* buffer, int size) {
    if (format < 0xC000 || !buffer || size <= 0) return 0;
    const std::string name = detail::registered_name(format);
    std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(size - 1));
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

HRESULT OleSetClipboard(IDataObject* object) {
    require_loop();
    if (!OpenClipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
    EmptyClipboard();
    HRESULT hr = S_OK;
    if (object) {
        for (const FORMATETC& offered : offered_formats(object, hr)) {
            if (!(offered.tymed & TYMED_HGLOBAL) || offered.dwAspect != DVASPECT_CONTENT ||
                offered.lindex != -1)
                continue;
            FORMATETC f = offered;
            f.tymed = TYMED_HGLOBAL;
            f.ptd = nullptr;
            STGMEDIUM medium;
            if (FAILED(object->GetData(&f, &medium))) continue;
            if (medium.tymed == TYMED_HGLOBAL) {
                // Copied, since the block may belong to pUnkForRelease.
                HGLOBAL mem = global_from_bytes(global_bytes(medium.hGlobal));
                if (!SetClipboardData(offered.cfFormat, mem)) GlobalFree(mem);
            }
            ReleaseStgMedium(&medium);
        }
    }
    CloseClipboard();
    return hr;
}

HRESULT OleGetClipboard(IDataObject** out) {
    require_loop();
    if (!out) return E_INVALIDARG;
    memory_data_object* copy = memory_data_object::create();
    for (const clipboard_format& f : clipboard_contents())
        copy->set(static_cast<CLIPFORMAT>(f.format), f.bytes);
    *out = copy;
    return S_OK;
}

BOOL set_clipboard_text(const std::string& text) {
    HGLOBAL mem = global_from_bytes(unicode_text_bytes(text));
    if (SetClipboardData(CF_UNICODETEXT, mem)) return TRUE;
    GlobalFree(mem);
    return FALSE;
}

std::optional<std::string> get_clipboard_text() {
    HGLOBAL mem = GetClipboardData(CF_UNICODETEXT);
    if (!mem) return std::nullopt;
    return text_from_unicode_bytes(global_bytes(mem));
}

std::vector<clipboard_format> clipboard_contents() {
    require_loop();
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    std::vector<clipboard_format> out;
    for (const entry& e : c.entries)
        out.push_back(clipboard_format{e.format, detail::registered_name(e.format), global_bytes(e.mem)});
    return out;
}

BOOL replace_clipboard_contents(const std::vector<clipboard_format>& contents) {
    require_loop();
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (c.open) return FALSE;
    clear(c);
    c.owner = nullptr;
    ++c.changes;
    for (const clipboard_format& f : contents) {
        const UINT format = f.name.empty() ? f.format : RegisterWindowMessage(f.name.c_str());
        if (format == 0 || f.bytes.empty()) continue;
        if (HGLOBAL mem = global_from_bytes(f.bytes)) put(c, format, mem);
    }
    return TRUE;
}

unsigned clipboard_change_count() {
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    return c.changes;
}

void detail::reset_clipboard() {
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    clear(c);
    c.changed = false;
    c.open = false;
    c.opener = nullptr;
    c.owner = nullptr;
}

} // namespace ui
