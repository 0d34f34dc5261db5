// Auto-complete for edits: as the user types a path, a drop-down list under
// the edit offers the names in that folder that start with what follows the
// last "/". Up and Down pick one, Enter puts its path in the edit, Escape
// closes the list; while it is open those keys belong to the edit, not to
// the dialog. An auto-complete object does the same with the strings of a
// source instead of a folder's names, as a list (ACO_AUTOSUGGEST), as
// inline completion (ACO_AUTOAPPEND), or both.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/core/com.h"
#include "platform/ui/core/types.h"

namespace ui {

using HRESULT = int32_t;

// Files and folders of the file system only.
inline constexpr DWORD SHACF_FILESYS_ONLY = 0x00000010;

// Owner thread of the edit. 0 (S_OK) when the edit now completes; a
// negative error for a window that is not one of this thread's.
HRESULT SHAutoComplete(HWND edit, DWORD flags);

// Memory that an interface hands its caller, who frees it with
// CoTaskMemFree. Any thread.
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* p);

// An enumeration of UTF-8 strings.
class IEnumString : public IUnknown {
public:
    // Copies up to count strings (each from CoTaskMemAlloc) and moves past
    // them; S_FALSE when fewer were there. fetched (may be null) gets the number.
    virtual HRESULT Next(ULONG count, char** out, ULONG* fetched) = 0;
    // S_FALSE when it runs past the end.
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    // A new enumeration at the same position.
    virtual HRESULT Clone(IEnumString** out) = 0;
};
inline constexpr IID IID_IEnumString{0x7a6d0000, 0x0101, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0x01, 0x01}};

// A source of strings: one list, shared by the source and its clones under
// one lock, and a position of each enumeration's own. Any thread.
class auto_complete_strings : public ref_counted<auto_complete_strings, IEnumString> {
public:
    // A new, empty source with one reference, the caller's.
    static auto_complete_strings* create();
    // Appends the text (length bytes of it) under the lock and rewinds this
    // enumeration to the first string.
    void add(const char* text, std::size_t length);
    void add(const char* text);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT Next(ULONG count, char** out, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumString** out) override;

private:
    struct shared {
        std::mutex lock; // guards items
        std::vector<std::string> items;
    };
    auto_complete_strings() : list_(std::make_shared<shared>()) {}
    std::shared_ptr<shared> list_;
    std::mutex position_lock_; // guards position_
    std::size_t position_ = 0;
};

// Options of an auto-complete object; other bits are ignored.
inline constexpr DWORD ACO_NONE = 0x0;
// A drop-down list of the strings that start with the text (ASCII case
// ignored).
inline constexpr DWORD ACO_AUTOSUGGEST = 0x1;
// The first such string completes the typed text in place, the added part
// selected.
inline constexpr DWORD ACO_AUTOAPPEND = 0x2;

class IAutoComplete2 : public IUnknown {
public:
    // Attaches the source (an IEnumString) to the edit. The registry path
    // and the format are not used here and may be null. E_INVALIDARG for a
    // window that is not one of this thread's or a source without strings.
    virtual HRESULT Init(HWND edit, IUnknown* source, const char* registry_path, const char* format) = 0;
    virtual HRESULT Enable(BOOL enable) = 0;
    virtual HRESULT SetOptions(DWORD options) = 0;
    virtual HRESULT GetOptions(DWORD* options) = 0;
};
inline constexpr IID IID_IAutoComplete2{0x7a6d0000, 0x0102, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0x01, 0x02}};

// A new auto-complete object (the caller owns its reference). Owner thread
// of the edit it is attached to.
HRESULT create_auto_complete(IAutoComplete2** out);

namespace detail {
// The names the edit's list shows now; empty while it is closed.
std::vector<std::string> auto_complete_items(HWND edit);
} // namespace detail

} // namespace ui
