// Data objects held in memory, the standard format enumerator, and the byte
// layouts of text and file lists.
#include "platform/ui/core/exchange/data_object.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/shared/text.h"

namespace ui {

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) {
        GlobalFree(medium->hGlobal);
    } else if (medium->tymed == TYMED_ISTREAM && medium->pstm) {
        medium->pstm->Release();
    }
    *medium = STGMEDIUM{};
}

namespace {

class format_enum : public ref_counted<format_enum, IEnumFORMATETC> {
public:
    format_enum(std::vector<FORMATETC> formats, std::size_t at) : formats_(std::move(formats)), at_(at) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumFORMATETC) {
            AddRef();
            *out = static_cast<IEnumFORMATETC*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
        if (!out && count) return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && at_ < formats_.size())
            out[n++] = formats_[at_++];
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const std::size_t left = formats_.size() - at_;
        at_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC** out) override {
        if (!out) return E_INVALIDARG;
        *out = new format_enum(formats_, at_);
        return S_OK;
    }

private:
    std::vector<FORMATETC> formats_;
    std::size_t at_;
};

} // namespace

namespace {

class global_stream : public ref_counted<global_stream, IStream> {
public:
    global_stream(HGLOBAL mem, bool owns) : mem_(mem), owns_(owns) {}
    ~global_stream() override {
        if (owns_) GlobalFree(mem_);
    }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IStream) {
            AddRef();
            *out = static_cast<IStream*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        if (!buffer && count) return STG_E_INVALIDPOINTER;
        const uint64_t size = GlobalSize(mem_);
        const ULONG n = at_ >= size ? 0 : static_cast<ULONG>(std::min<uint64_t>(count, size - at_));
        if (n) {
            std::memcpy(buffer, static_cast<const BYTE*>(GlobalLock(mem_)) + at_, n);
            GlobalUnlock(mem_);
        }
        at_ += n;
        if (read) *read = n;
        return S_OK;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
        if (written) *written = 0;
        if (!buffer && count) return STG_E_INVALIDPOINTER;
        if (!count) return S_OK;
        if (at_ + count > GlobalSize(mem_) && !GlobalReAlloc(mem_, static_cast<std::size_t>(at_ + count), 0))
            return STG_E_MEDIUMFULL;
        std::memcpy(static_cast<BYTE*>(GlobalLock(mem_)) + at_, buffer, count);
        GlobalUnlock(mem_);
        at_ += count;
        if (written) *written = count;
        return S_OK;
    }
    HRESULT Seek(int64_t move, DWORD origin, uint64_t* position) override {
        int64_t base;
        switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<int64_t>(at_);
            break;
        case STREAM_SEEK_END:
            base = static_cast<int64_t>(GlobalSize(mem_));
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        if (base + move < 0) return STG_E_INVALIDFUNCTION;
        at_ = static_cast<uint64_t>(base + move);
        if (position) *position = at_;
        return S_OK;
    }
    HRESULT SetSize(uint64_t size) override {
        return GlobalReAlloc(mem_, static_cast<std::size_t>(size), 0) ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        stat->cbSize = GlobalSize(mem_);
        return S_OK;
    }

private:
    HGLOBAL mem_;
    bool owns_;
    uint64_t at_ = 0;
};

} // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL mem, BOOL delete_on_release, IStream** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    const bool fresh = mem == nullptr;
    if (fresh) mem = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!mem) return E_OUTOFMEMORY;
    *out = new global_stream(mem, fresh || delete_on_release);
    return S_OK;
}

HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out) {
    if (!out || (count && !formats)) return E_INVALIDARG;
    *out = new format_enum(std::vector<FORMATETC>(formats, formats + count), 0);
    return S_OK;
}

memory_data_object* memory_data_object::create() {
    return new memory_data_object();
}

void memory_data_object::store(CLIPFORMAT format, DWORD aspect, LONG index, std::vector<BYTE> bytes) {
    FORMATETC key;
    key.cfFormat = format;
    key.dwAspect = aspect;
    key.lindex = index;
    if (entry* e = find(key)) {
        e->bytes = std::move(bytes);
        return;
    }
    entries_.push_back(entry{format, aspect, index, std::move(bytes)});
}

void memory_data_object::set(CLIPFORMAT format, std::span<const BYTE> bytes) {
    store(format, DVASPECT_CONTENT, -1, std::vector<BYTE>(bytes.begin(), bytes.end()));
}

void memory_data_object::set_text(const std::string& utf8) {
    store(CF_UNICODETEXT, DVASPECT_CONTENT, -1, unicode_text_bytes(utf8));
}

memory_data_object::entry* memory_data_object::find(const FORMATETC& f) {
    for (entry& e : entries_)
        if (e.format == f.cfFormat && e.aspect == f.dwAspect && e.index == f.lindex) return &e;
    return nullptr;
}

HRESULT memory_data_object::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDataObject) {
        AddRef();
        *out = static_cast<IDataObject*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT memory_data_object::QueryGetData(const FORMATETC* format) {
    if (!format) return E_INVALIDARG;
    if (!find(*format)) return DV_E_FORMATETC;
    if (!(format->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM))) return DV_E_TYMED;
    return S_OK;
}

HRESULT memory_data_object::GetData(const FORMATETC* format, STGMEDIUM* medium) {
    if (!format || !medium) return E_INVALIDARG;
    if (HRESULT hr = QueryGetData(format); FAILED(hr)) return hr;
    HGLOBAL mem = global_from_bytes(find(*format)->bytes);
    if (!mem) return E_OUTOFMEMORY;
    if (format->tymed & TYMED_HGLOBAL) {
        *medium = STGMEDIUM{TYMED_HGLOBAL, mem, nullptr, nullptr};
        return S_OK;
    }
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(mem, TRUE, &stream))) {
        GlobalFree(mem);
        return E_OUTOFMEMORY;
    }
    stream->Seek(0, STREAM_SEEK_END, nullptr);
    *medium = STGMEDIUM{TYMED_ISTREAM, nullptr, nullptr, stream};
    return S_OK;
}

HRESULT memory_data_object::GetDataHere(const FORMATETC* format, STGMEDIUM* medium) {
    if (!format || !medium) return E_INVALIDARG;
    if (HRESULT hr = QueryGetData(format); FAILED(hr)) return hr;
    if (medium->tymed != TYMED_HGLOBAL || !medium->hGlobal) return DV_E_TYMED;
    const std::vector<BYTE>& bytes = find(*format)->bytes;
    if (GlobalSize(medium->hGlobal) < bytes.size()) return STG_E_MEDIUMFULL;
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(medium->hGlobal), bytes.data(), bytes.size());
        GlobalUnlock(medium->hGlobal);
    }
    return S_OK;
}

HRESULT memory_data_object::GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) {
    if (!in || !out) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

HRESULT memory_data_object::SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) {
    HRESULT hr = S_OK;
    if (!format || !medium) {
        hr = E_INVALIDARG;
    } else if (medium->tymed == TYMED_HGLOBAL) {
        store(format->cfFormat, format->dwAspect, format->lindex, global_bytes(medium->hGlobal));
    } else if (medium->tymed == TYMED_ISTREAM && medium->pstm) {
        store(format->cfFormat, format->dwAspect, format->lindex, stream_bytes(medium->pstm));
    } else {
        hr = DV_E_TYMED;
    }
    if (release && medium) ReleaseStgMedium(medium);
    return hr;
}

HRESULT memory_data_object::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    if (!out) return E_INVALIDARG;
    if (direction == DATADIR_SET) return E_NOTIMPL;
    if (direction != DATADIR_GET) return E_INVALIDARG;
    std::vector<FORMATETC> formats;
    for (const entry& e : entries_)
        formats.push_back(FORMATETC{e.format, nullptr, e.aspect, e.index, TYMED_HGLOBAL | TYMED_ISTREAM});
    *out = new format_enum(std::move(formats), 0);
    return S_OK;
}

HRESULT memory_data_object::DAdvise(const FORMATETC*, DWORD, IUnknown*, DWORD*) {
    return OLE_E_ADVISENOTSUPPORTED;
}
HRESULT memory_data_object::DUnadvise(DWORD) {
    return OLE_E_ADVISENOTSUPPORTED;
}
HRESULT memory_data_object::EnumDAdvise(IUnknown**) {
    return OLE_E_ADVISENOTSUPPORTED;
}

std::vector<BYTE> stream_bytes(IStream* stream) {
    STATSTG stat;
    if (!stream || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
        FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr)))
        return {};
    std::vector<BYTE> out(static_cast<std::size_t>(stat.cbSize));
    ULONG got = 0;
    if (!out.empty() && FAILED(stream->Read(out.data(), static_cast<ULONG>(out.size()), &got))) return {};
    out.resize(std::min<std::size_t>(got, out.size()));
    return out;
}

bool read_data(IDataObject* object, CLIPFORMAT format, std::vector<BYTE>& out) {
    if (!object) return false;
    FORMATETC f;
    f.cfFormat = format;
    f.tymed = TYMED_HGLOBAL | TYMED_ISTREAM;
    STGMEDIUM medium;
    if (FAILED(object->GetData(&f, &medium))) return false;
    bool ok = true;
    if (medium.tymed == TYMED_HGLOBAL)
        out = global_bytes(medium.hGlobal);
    else if (medium.tymed == TYMED_ISTREAM)
        out = stream_bytes(medium.pstm);
    else
        ok = false;
    ReleaseStgMedium(&medium);
    return ok;
}

std::vector<BYTE> unicode_text_bytes(const std::string& utf8) {
    std::string units = uConvertToCodepage(utf8, "UTF-16LE").value_or(std::string());
    std::vector<BYTE> out(units.begin(), units.end());
    out.push_back(0);
    out.push_back(0);
    return out;
}

namespace {

// UTF-16LE units from at up to the first NUL unit or the end, as UTF-8; at
// moves past the NUL.
std::string utf16_string(std::span<const BYTE> bytes, std::size_t& at) {
    const std::size_t start = at;
    while (at + 1 < bytes.size() && (bytes[at] || bytes[at + 1]))
        at += 2;
    std::string_view units(reinterpret_cast<const char*>(bytes.data()) + start, at - start);
    at = std::min(at + 2, bytes.size());
    return uConvertFromCodepage(units, "UTF-16LE").value_or(std::string());
}

std::string narrow_string(std::span<const BYTE> bytes, std::size_t& at) {
    const std::size_t start = at;
    while (at < bytes.size() && bytes[at])
        ++at;
    std::string s(reinterpret_cast<const char*>(bytes.data()) + start, at - start);
    at = std::min(at + 1, bytes.size());
    return s;
}

DWORD read_u32(std::span<const BYTE> bytes, std::size_t at) {
    DWORD v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

} // namespace

std::string text_from_unicode_bytes(std::span<const BYTE> bytes) {
    std::size_t at = 0;
    return utf16_string(bytes, at);
}

std::vector<BYTE> hdrop_bytes(const std::vector<std::string>& paths) {
    std::vector<BYTE> out(sizeof(DROPFILES));
    DROPFILES header;
    std::memcpy(out.data(), &header, sizeof header);
    for (const std::string& p : paths) {
        std::vector<BYTE> units = unicode_text_bytes(p);
        out.insert(out.end(), units.begin(), units.end());
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::vector<std::string> paths_from_hdrop(std::span<const BYTE> bytes) {
    std::vector<std::string> paths;
    if (bytes.size() < sizeof(DROPFILES)) return paths;
    const DWORD offset = read_u32(bytes, 0);
    const bool wide = read_u32(bytes, 16) != 0;
    if (offset < sizeof(DROPFILES) || offset > bytes.size()) return paths;
    std::size_t at = offset;
    while (at < bytes.size()) {
        std::string p = wide ? utf16_string(bytes, at) : narrow_string(bytes, at);
        if (p.empty()) break;
        paths.push_back(std::move(p));
    }
    return paths;
}

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
    std::vector<BYTE> bytes = global_bytes(drop);
    if (bytes.empty()) return 0;
    std::vector<std::string> paths = paths_from_hdrop(bytes);
    if (index == 0xFFFFFFFF) return static_cast<UINT>(paths.size());
    if (index >= paths.size()) return 0;
    const std::string& p = paths[index];
    if (!buffer) return static_cast<UINT>(p.size());
    if (size == 0) return 0;
    std::size_t n = std::min<std::size_t>(p.size(), size - 1);
    while (n > 0 && n < p.size() && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80)
        --n; // never end inside a character
    std::memcpy(buffer, p.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

} // namespace ui
