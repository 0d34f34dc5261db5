// Data objects: data offered in several formats at once, for the clipboard
// and drag and drop. A format is a clipboard format number (a standard one
// or a registered name); data moves in global memory blocks (TYMED_HGLOBAL).
// Data objects are used on the thread of a message loop, as windows are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/core/com.h"
#include "platform/ui/core/exchange/global_memory.h"

namespace ui {

using CLIPFORMAT = WORD;

// Standard formats.
inline constexpr CLIPFORMAT CF_TEXT = 1;
// UTF-16 (little-endian) text ending in a 16-bit NUL.
inline constexpr CLIPFORMAT CF_UNICODETEXT = 13;
// A DROPFILES block: the header, then each path and its NUL, then one more NUL.
inline constexpr CLIPFORMAT CF_HDROP = 15;

inline constexpr DWORD DVASPECT_CONTENT = 1;

inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_FILE = 2;
inline constexpr DWORD TYMED_ISTREAM = 4;

inline constexpr DWORD DATADIR_GET = 1;
inline constexpr DWORD DATADIR_SET = 2;

inline constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003);
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
inline constexpr HRESULT DV_E_LINDEX = static_cast<HRESULT>(0x80040068);
inline constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069);
inline constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006B);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070);

// What a caller asks for or a data object offers: the format, the aspect,
// the index of a part (-1: all of it) and the kinds of medium (TYMED_ bits).
// No target devices are supported: ptd is always null.
struct FORMATETC {
    CLIPFORMAT cfFormat = 0;
    void* ptd = nullptr;
    DWORD dwAspect = DVASPECT_CONTENT;
    LONG lindex = -1;
    DWORD tymed = TYMED_HGLOBAL;
};

class IStream;

// Data in a medium. With TYMED_HGLOBAL, hGlobal holds it; with
// TYMED_ISTREAM, pstm (a reference). ReleaseStgMedium frees the block or
// releases the stream, or releases pUnkForRelease instead when that is set
// (the data then belongs to that object).
struct STGMEDIUM {
    DWORD tymed = TYMED_NULL;
    HGLOBAL hGlobal = nullptr;
    IUnknown* pUnkForRelease = nullptr;
    IStream* pstm = nullptr;
};
void ReleaseStgMedium(STGMEDIUM* medium);

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009);

struct STATSTG {
    uint64_t cbSize = 0;
};

// A byte stream with a position.
class IStream : public IUnknown {
public:
    // Reads up to count bytes from the position; read (may be null) gets the
    // number, fewer at the end. S_OK either way.
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    // Writes at the position, growing the stream; STG_E_MEDIUMFULL when it
    // cannot grow.
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
    // STG_E_INVALIDFUNCTION for a position before the start or an unknown origin.
    virtual HRESULT Seek(int64_t move, DWORD origin, uint64_t* position) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};
inline constexpr IID IID_IStream{0x7a6d0000, 0x000A, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0, 0x0A}};

// A stream over a global block (a new empty one for null), at position 0;
// with delete_on_release the block is freed with the stream.
HRESULT CreateStreamOnHGlobal(HGLOBAL mem, BOOL delete_on_release, IStream** out);

class IEnumFORMATETC : public IUnknown {
public:
    // Copies up to count entries into out and moves past them; S_OK when all
    // were there, S_FALSE when fewer. fetched (may be null) gets the number.
    virtual HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    // A new enumerator at the same position.
    virtual HRESULT Clone(IEnumFORMATETC** out) = 0;
};
inline constexpr IID IID_IEnumFORMATETC{0x7a6d0000, 0x0002, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

// An enumerator over a copy of the entries; E_INVALIDARG for null out or
// entries missing with a count.
HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out);

class IDataObject : public IUnknown {
public:
    // Renders a format into a new medium the caller releases; DV_E_FORMATETC
    // when the format is not offered, DV_E_TYMED when no asked medium is.
    virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
    // Renders into a medium the caller provides.
    virtual HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) = 0;
    // S_OK when GetData would serve the request, else its failure.
    virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) = 0;
    // Stores data under the format; with release the object takes the medium
    // over (and releases it whatever the result).
    virtual HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    // DATADIR_GET: the formats GetData serves, in the order offered.
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
    // Change notification; the objects of this layer answer OLE_E_ADVISENOTSUPPORTED.
    virtual HRESULT DAdvise(const FORMATETC* format, DWORD flags, IUnknown* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IUnknown** out) = 0;
};
inline constexpr IID IID_IDataObject{0x7a6d0000, 0x0003, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

// Lets a drop target ask that the data be read later; the flags are only
// remembered.
class IDataObjectAsyncCapability : public IUnknown {
public:
    virtual HRESULT SetAsyncMode(BOOL async) = 0;
    virtual HRESULT GetAsyncMode(BOOL* async) = 0;
    virtual HRESULT StartOperation(void* reserved) = 0;
    virtual HRESULT InOperation(BOOL* in_operation) = 0;
    virtual HRESULT EndOperation(HRESULT result, void* reserved, DWORD effects) = 0;
};
inline constexpr IID IID_IDataObjectAsyncCapability{
    0x7a6d0000, 0x0004, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};

// A data object holding byte blocks by format, in the order they were first
// stored (storing a format again replaces its block in place). GetData
// serves TYMED_HGLOBAL, else TYMED_ISTREAM (a stream at its end), as asked;
// SetData takes either; aspects other than DVASPECT_CONTENT and parts other
// than -1 are kept apart as their own entries. The clipboard hands these
// out, and code that only offers bytes can use one as it is.
class memory_data_object : public ref_counted<memory_data_object, IDataObject> {
public:
    // A new object with one reference, which the caller owns.
    static memory_data_object* create();

    // Stores a copy of the bytes under (format, DVASPECT_CONTENT, -1).
    void set(CLIPFORMAT format, std::span<const BYTE> bytes);
    void set_text(const std::string& utf8);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT QueryGetData(const FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) override;
    HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    HRESULT DAdvise(const FORMATETC*, DWORD, IUnknown*, DWORD*) override;
    HRESULT DUnadvise(DWORD) override;
    HRESULT EnumDAdvise(IUnknown**) override;

private:
    memory_data_object() = default;
    struct entry {
        CLIPFORMAT format;
        DWORD aspect;
        LONG index;
        std::vector<BYTE> bytes;
    };
    entry* find(const FORMATETC& f);
    void store(CLIPFORMAT format, DWORD aspect, LONG index, std::vector<BYTE> bytes);
    std::vector<entry> entries_;
};

// Reads one format of a data object as bytes (GetData asking for
// TYMED_HGLOBAL or TYMED_ISTREAM; a stream is read from its start); false
// when the object does not give it.
bool read_data(IDataObject* object, CLIPFORMAT format, std::vector<BYTE>& out);
// The whole stream (Stat's size, read from the start); empty when it fails.
std::vector<BYTE> stream_bytes(IStream* stream);

// CF_UNICODETEXT bytes: UTF-16 with its NUL, from and to UTF-8. The text
// read stops at the first NUL, or at the end when there is none.
std::vector<BYTE> unicode_text_bytes(const std::string& utf8);
std::string text_from_unicode_bytes(std::span<const BYTE> bytes);

// File lists (CF_HDROP). The block is a 20-byte DROPFILES header (offset of
// the paths, drop point, non-client flag, wide flag) and the paths; the
// paths are written as UTF-16, and read as UTF-16 or, when the wide flag is
// clear, as UTF-8.
using HDROP = HGLOBAL;
struct DROPFILES {
    DWORD pFiles = 20;
    POINT pt;
    BOOL fNC = FALSE;
    BOOL fWide = TRUE;
};
std::vector<BYTE> hdrop_bytes(const std::vector<std::string>& paths);
// The paths of a block; empty for a block too short or whose offset lies
// outside it. A last path without its NUL still counts.
std::vector<std::string> paths_from_hdrop(std::span<const BYTE> bytes);
// index 0xFFFFFFFF: the number of paths. Otherwise copies path index (UTF-8,
// at most size - 1 bytes, never cutting a character) and returns the bytes
// copied; with a null buffer returns the path's whole length. 0 for a bad
// handle or index.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);

} // namespace ui
