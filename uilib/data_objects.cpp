// The storage-medium and data-object helpers of data_objects.h.
#include "uilib/data_objects.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/zcl/exceptions.h"

using namespace ui;

namespace {

// Narrows a length to the 32 bits that stream reads and writes take. 0xFFFFFFFF still passes;
// 0x100000000 throws, where a bare cast would turn it into 0.
ULONG size32(std::size_t size) {
    if (size > UINT32_MAX) throw zcl::exception_overflow();
    return static_cast<ULONG>(size);
}

HRESULT medium_from_bytes(const void* bytes, std::size_t size, STGMEDIUM& out, DWORD tymed,
                          bool into_existing) {
    // The caller keeps its stream and medium here; bytes go in at the stream's current position,
    // and those accepted before a short write stay there.
    if (into_existing) {
        if (tymed != TYMED_ISTREAM) return DV_E_TYMED;
        if (!out.pstm) return E_INVALIDARG;
        const ULONG count = size32(size);
        ULONG written = 0;
        const HRESULT hr = out.pstm->Write(bytes, count, &written);
        if (FAILED(hr)) return hr;
        return written == count ? S_OK : STG_E_MEDIUMFULL;
    }
    if (!(tymed & (TYMED_HGLOBAL | TYMED_ISTREAM))) return DV_E_TYMED;
    HGLOBAL block = hglobal_from_bytes(bytes, size);
    if (!block) return E_OUTOFMEMORY;
    // The block wins when the mask allows both kinds. out is overwritten without releasing what it
    // held, and it stays untouched on every failure of this branch.
    if (tymed & TYMED_HGLOBAL) {
        out = STGMEDIUM{};
        out.tymed = TYMED_HGLOBAL;
        out.hGlobal = block;
        return S_OK;
    }
    IStream* stream = nullptr;
    // TRUE makes the stream own the block. After success, releasing the stream frees it, so the
    // failed Seek below only calls Release; when creation fails, the block is still ours to free.
    HRESULT hr = CreateStreamOnHGlobal(block, TRUE, &stream);
    if (FAILED(hr)) {
        GlobalFree(block);
        return hr;
    }
    hr = stream->Seek(0, STREAM_SEEK_END, nullptr);
    if (FAILED(hr)) {
        stream->Release();
        return hr;
    }
    out = STGMEDIUM{};
    out.tymed = TYMED_ISTREAM;
    out.pstm = stream;
    return S_OK;
}

} // namespace

HRESULT stgmedium_from_bytes(const void* bytes, std::size_t size, STGMEDIUM& out, DWORD tymed,
                             bool into_existing) {
    // Handlers are tried in order, so std::bad_alloc has to stand before its base std::exception
    // or it would come out as E_UNEXPECTED.
    try {
        return medium_from_bytes(bytes, size, out, tymed, into_existing);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const zcl::exception_not_implemented&) {
        return E_NOTIMPL;
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
}

HGLOBAL hglobal_from_bytes(const void* bytes, std::size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    // With size 0 nothing is locked or copied, so bytes may be null then.
    if (!block || size == 0) return block;
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(p, bytes, size);
    GlobalUnlock(block);
    return block;
}

HRESULT stgmedium_read(const STGMEDIUM& medium, zcl::mem_block& out) {
    if (medium.tymed == TYMED_HGLOBAL) {
        const std::size_t size = GlobalSize(medium.hGlobal);
        if (size == 0) {
            zcl::mem_block_free(out);
            return S_OK;
        }
        const void* p = GlobalLock(medium.hGlobal);
        if (!p) throw std::bad_alloc();
        // Growing out can throw, and the block belongs to the caller, so its lock is undone before
        // the exception goes on.
        try {
            zcl::mem_block_set_data(out, p, size);
        } catch (...) {
            GlobalUnlock(medium.hGlobal);
            throw;
        }
        GlobalUnlock(medium.hGlobal);
        return S_OK;
    }
    if (medium.tymed == TYMED_ISTREAM) {
        if (!medium.pstm) return E_INVALIDARG;
        STATSTG stat;
        HRESULT hr = medium.pstm->Stat(&stat, STATFLAG_NONAME);
        if (FAILED(hr)) return hr;
        // Checked rather than cast: a stream of 4 GiB plus 10 bytes would otherwise be read as 10
        // bytes and pass for complete.
        const ULONG size = size32(stat.cbSize);
        zcl::mem_block_resize(out, size);
        // The stream may stand anywhere, for instance at its end as stgmedium_from_bytes leaves
        // it. out is already resized, so its contents count only when S_OK is returned.
        hr = medium.pstm->Seek(0, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr)) return hr;
        ULONG read = 0;
        if (size > 0) {
            hr = medium.pstm->Read(out.ptr, size, &read);
            if (FAILED(hr)) return hr;
        }
        return read == size ? S_OK : E_UNEXPECTED;
    }
    return DV_E_TYMED;
}

HRESULT dataobject_get_bytes(IDataObject* object, UINT format, zcl::mem_block& out) {
    if (!object) return E_INVALIDARG;
    com_ptr<IDataObject> hold(object);
    FORMATETC f;
    f.cfFormat = static_cast<CLIPFORMAT>(format);
    f.ptd = nullptr;
    f.dwAspect = DVASPECT_CONTENT;
    f.lindex = -1;
    f.tymed = TYMED_HGLOBAL;
    STGMEDIUM medium;
    const HRESULT hr = object->GetData(&f, &medium);
    if (FAILED(hr)) return hr;
    // Declared only after GetData succeeded, so a medium that was never filled is not released.
    // The destructor runs once stgmedium_read has copied the bytes.
    struct release_medium {
        STGMEDIUM& m;
        ~release_medium() { ReleaseStgMedium(&m); }
    } release{medium};
    return stgmedium_read(medium, out);
}

HRESULT dataobject_has_format(IDataObject* object, UINT format) {
    if (!object) return E_INVALIDARG;
    for (DWORD tymed : {TYMED_HGLOBAL, TYMED_ISTREAM}) {
        FORMATETC f;
        f.cfFormat = static_cast<CLIPFORMAT>(format);
        f.dwAspect = DVASPECT_CONTENT;
        f.lindex = -1;
        f.tymed = tymed;
        const HRESULT hr = object->QueryGetData(&f);
        if (hr == S_OK) return S_OK;
        // DV_E_TYMED moves on to the next medium, as does a success code other than S_OK, such as
        // S_FALSE. Block DV_E_TYMED then stream S_OK gives S_OK; block DV_E_FORMATETC returns at
        // once and the stream is not asked about.
        if (FAILED(hr) && hr != DV_E_TYMED) return hr;
    }
    return E_FAIL;
}

HRESULT dataobject_set_text(IDataObject* object, const char* text) {
    if (!object) return E_INVALIDARG;
    // Null text is sent as an empty string.
    const std::vector<BYTE> bytes = unicode_text_bytes(text ? text : "");
    STGMEDIUM medium;
    const HRESULT hr = stgmedium_from_bytes(bytes.data(), bytes.size(), medium, TYMED_HGLOBAL, false);
    if (FAILED(hr)) return hr;
    FORMATETC f;
    f.cfFormat = CF_UNICODETEXT;
    f.dwAspect = DVASPECT_CONTENT;
    f.lindex = -1;
    f.tymed = TYMED_HGLOBAL;
    return object->SetData(&f, &medium, TRUE);
}
