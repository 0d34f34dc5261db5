// Bridges between the player's data objects and the window layer's.
#include "player/playlists/incoming/ui_data_object.h"

#include <new>

#include "platform/ui/core/exchange/clipboard.h"

namespace tamberlyne_playlists {

namespace {

using ui::BOOL;
using ui::DWORD;
using ui::E_FAIL;
using ui::E_INVALIDARG;
using ui::E_NOINTERFACE;
using ui::E_NOTIMPL;
using ui::E_OUTOFMEMORY;
using ui::E_POINTER;
using ui::E_UNEXPECTED;
using ui::HRESULT;
using ui::S_OK;
using ui::UINT;

// The two standard formats have fixed numbers and are not registered by name. Other names are
// registered on first use, and the same name has to give the same number each time, or copying and
// pasting programs would not meet.
ui::CLIPFORMAT number_of(const std::string& name) {
    if (name == data_format_file_list) return ui::CF_HDROP;
    if (name == data_format_unicode_text) return ui::CF_UNICODETEXT;
    return static_cast<ui::CLIPFORMAT>(ui::RegisterClipboardFormat(name.c_str()));
}

// Empty for a standard format the player has no name for.
std::string name_of(ui::CLIPFORMAT number) {
    if (number == ui::CF_HDROP) return data_format_file_list;
    if (number == ui::CF_UNICODETEXT) return data_format_unicode_text;
    // The call returns the length without the closing null, and 0 for a number without a name.
    // Callers treat the empty string as a format that cannot be translated: requests are refused
    // and listings leave it out.
    char name[256];
    const int n = ui::GetClipboardFormatName(number, name, sizeof name);
    return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
}

// There is no default case, so the compiler can warn when a new data_result is not handled. A
// value outside the enumeration ends at E_UNEXPECTED too.
HRESULT hresult_of(data_result r) {
    switch (r) {
    case data_result::ok:
        return S_OK;
    case data_result::same_format:
        return ui::DATA_S_SAMEFORMATETC;
    case data_result::bad_format:
        return ui::DV_E_FORMATETC;
    case data_result::bad_index:
        return ui::DV_E_LINDEX;
    case data_result::bad_medium:
        return ui::DV_E_TYMED;
    case data_result::failed:
        return E_FAIL;
    case data_result::not_implemented:
        return E_NOTIMPL;
    case data_result::invalid_argument:
        return E_INVALIDARG;
    case data_result::out_of_memory:
        return E_OUTOFMEMORY;
    case data_result::medium_full:
        return ui::STG_E_MEDIUMFULL;
    case data_result::no_interface:
        return E_NOINTERFACE;
    case data_result::advise_not_supported:
        return ui::OLE_E_ADVISENOTSUPPORTED;
    case data_result::unexpected:
        break;
    }
    return E_UNEXPECTED;
}

// Turns codes from a window layer object into the player's results by exact comparison, so another
// success code than the two listed also becomes unexpected. It covers fewer codes than hresult_of:
// medium_full goes out as STG_E_MEDIUMFULL but would be read back as unexpected.
data_result result_of(HRESULT hr) {
    if (hr == S_OK) return data_result::ok;
    if (hr == ui::DATA_S_SAMEFORMATETC) return data_result::same_format;
    if (hr == ui::DV_E_FORMATETC) return data_result::bad_format;
    if (hr == ui::DV_E_LINDEX) return data_result::bad_index;
    if (hr == ui::DV_E_TYMED) return data_result::bad_medium;
    if (hr == E_FAIL) return data_result::failed;
    if (hr == E_NOTIMPL) return data_result::not_implemented;
    if (hr == E_INVALIDARG) return data_result::invalid_argument;
    if (hr == E_OUTOFMEMORY) return data_result::out_of_memory;
    return data_result::unexpected;
}

// The medium is set to memory whatever the caller's tymed says, so callers first check that a
// memory block is accepted. Index and aspect pass through unchanged, and the player's object
// judges them.
data_format request_of(const ui::FORMATETC& f, const std::string& name) {
    data_format request(name, f.lindex, data_medium::memory);
    request.aspect = f.dwAspect;
    return request;
}

// The player's object, served to the window layer in memory blocks.
class ui_side final : public ui::ref_counted<ui_side, ui::IDataObject> {
public:
    explicit ui_side(data_object::ptr inner) : m_inner(std::move(inner)) {}

    HRESULT QueryInterface(ui::REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == ui::IID_IUnknown || iid == ui::IID_IDataObject) {
            // The caller receives its own reference and has to release it.
            AddRef();
            *out = static_cast<ui::IDataObject*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetData(const ui::FORMATETC* format, ui::STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        // tymed is a set of bits: a caller that accepts a stream or a memory block passes and gets
        // the block; one that accepts only a stream is refused.
        if ((format->tymed & ui::TYMED_HGLOBAL) == 0) return ui::DV_E_TYMED;
        const std::string name = name_of(format->cfFormat);
        if (name.empty()) return ui::DV_E_FORMATETC;
        std::vector<uint8_t> bytes;
        const data_result r = m_inner->get_data(request_of(*format, name), bytes);
        // medium is written only once the bytes and the block are both there, so a failed call
        // leaves the caller nothing to release.
        if (r != data_result::ok) return hresult_of(r);
        ui::HGLOBAL block = ui::global_from_bytes(bytes);
        // A null block counts as lack of memory only if there was something to store; empty data
        // may be served with a null block.
        if (!block && !bytes.empty()) return E_OUTOFMEMORY;
        medium->tymed = ui::TYMED_HGLOBAL;
        medium->hGlobal = block;
        // With no releasing object named, the block belongs to the receiver, who frees it through
        // ReleaseStgMedium.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    // Only streams are filled in place, and the window layer has none.
    HRESULT GetDataHere(const ui::FORMATETC*, ui::STGMEDIUM*) override { return ui::DV_E_TYMED; }
    // Makes the same checks in the same order as GetData, so both refuse a request for the same
    // reason, but no data is produced.
    HRESULT QueryGetData(const ui::FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        if ((format->tymed & ui::TYMED_HGLOBAL) == 0) return ui::DV_E_TYMED;
        const std::string name = name_of(format->cfFormat);
        if (name.empty()) return ui::DV_E_FORMATETC;
        return hresult_of(m_inner->query_get_data(request_of(*format, name)));
    }
    HRESULT GetCanonicalFormatEtc(const ui::FORMATETC* in, ui::FORMATETC* out) override {
        if (!in || !out) return E_INVALIDARG;
        *out = *in;
        // This code tells the caller that the copy in out is equivalent to its own request, so no
        // two formats are reported as giving the same data.
        return ui::DATA_S_SAMEFORMATETC;
    }
    HRESULT SetData(const ui::FORMATETC* format, ui::STGMEDIUM* medium, BOOL release) override {
        if (!format || !medium) {
            // With release set, the medium belongs to this object even when the call fails, so it
            // is freed on this path as well.
            if (medium && release) ui::ReleaseStgMedium(medium);
            return E_INVALIDARG;
        }
        HRESULT hr = ui::DV_E_TYMED;
        if (medium->tymed == ui::TYMED_HGLOBAL) {
            const std::string name = name_of(format->cfFormat);
            // The bytes are copied out of the block first, because the block may be released
            // before this method returns.
            const std::vector<uint8_t> bytes = ui::global_bytes(medium->hGlobal);
            hr = name.empty() ? ui::DV_E_FORMATETC
                              : hresult_of(m_inner->set_data(request_of(*format, name), bytes));
        }
        if (release) ui::ReleaseStgMedium(medium);
        return hr;
    }
    HRESULT EnumFormatEtc(DWORD direction, ui::IEnumFORMATETC** out) override {
        if (!out) return E_INVALIDARG;
        // Listing formats that can be set is a valid question that is not supported, hence a
        // different code from the one for an unknown direction.
        if (direction == ui::DATADIR_SET) return E_NOTIMPL;
        if (direction != ui::DATADIR_GET) return E_INVALIDARG;
        std::vector<data_format> offered;
        const data_result r = m_inner->enum_formats(offered);
        if (r != data_result::ok) return hresult_of(r);
        std::vector<ui::FORMATETC> formats;
        for (const data_format& f : offered) {
            // GetData serves memory blocks only, so a format on another medium is not offered; a
            // reader could not fetch it.
            if (f.medium != data_medium::memory) continue;
            ui::FORMATETC entry;
            entry.cfFormat = number_of(f.name);
            entry.lindex = f.index;
            entry.dwAspect = f.aspect;
            entry.tymed = ui::TYMED_HGLOBAL;
            formats.push_back(entry);
        }
        // The vector ends with this call, so the enumerator has to work on its own copy of the
        // entries. Their order is the order in which the player's object offers them.
        return ui::SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), out);
    }
    HRESULT DAdvise(const ui::FORMATETC*, DWORD, ui::IUnknown*, DWORD*) override {
        return ui::OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT DUnadvise(DWORD) override { return ui::OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(ui::IUnknown**) override { return ui::OLE_E_ADVISENOTSUPPORTED; }

    data_object::ptr inner() const { return m_inner; }

private:
    data_object::ptr m_inner;
};

// The window layer's object, read as the player's.
class player_side : public data_object {
public:
    explicit player_side(ui::com_ptr<ui::IDataObject> inner) : m_inner(std::move(inner)) {}

    data_result get_data(const data_format& format, std::vector<uint8_t>& out) override {
        // A request for a stream passes as well, since the caller receives plain bytes either way;
        // what is asked of the window layer is still a memory block.
        if ((format.medium & (data_medium::memory | data_medium::stream)) == 0)
            return data_result::bad_medium;
        const ui::FORMATETC request = request_of(format);
        ui::STGMEDIUM medium;
        const HRESULT hr = m_inner->GetData(&request, &medium);
        if (hr != S_OK) return result_of(hr);
        data_result r = data_result::bad_medium;
        // The other object may answer with a medium that was not asked for. Then out stays as it
        // was and the result is bad_medium, but the medium is still released below.
        if (medium.tymed == ui::TYMED_HGLOBAL) {
            out = ui::global_bytes(medium.hGlobal);
            r = data_result::ok;
        }
        ui::ReleaseStgMedium(&medium);
        return r;
    }
    data_result query_get_data(const data_format& format) override {
        if ((format.medium & data_medium::memory) == 0) return data_result::bad_medium;
        const ui::FORMATETC request = request_of(format);
        return result_of(m_inner->QueryGetData(&request));
    }
    data_result set_data(const data_format& format, std::vector<uint8_t> bytes) override {
        ui::FORMATETC request = request_of(format);
        ui::STGMEDIUM medium;
        medium.tymed = ui::TYMED_HGLOBAL;
        medium.hGlobal = ui::global_from_bytes(bytes);
        if (!medium.hGlobal && !bytes.empty()) return data_result::out_of_memory;
        // The last argument hands the block over to the receiver, which has to free it, as
        // ui_side::SetData does; releasing it here too would free it twice.
        return result_of(m_inner->SetData(&request, &medium, 1));
    }
    data_result enum_formats(std::vector<data_format>& out) override {
        ui::com_ptr<ui::IEnumFORMATETC> list;
        const HRESULT hr = m_inner->EnumFormatEtc(ui::DATADIR_GET, list.put());
        if (hr != S_OK) return result_of(hr);
        // Cleared only once the enumerator was obtained, so a failure leaves the caller's list as
        // it was.
        out.clear();
        ui::FORMATETC f;
        // A null list with S_OK is taken as an object that offers nothing: the result is ok with
        // no formats.
        while (list && list->Next(1, &f, nullptr) == S_OK) {
            const std::string name = name_of(f.cfFormat);
            // Without a name the format could not be asked for later, because number_of works from
            // names.
            if (name.empty()) continue;
            out.emplace_back(name, f.lindex, data_medium::memory);
            out.back().aspect = f.dwAspect;
        }
        return data_result::ok;
    }

private:
    static ui::FORMATETC request_of(const data_format& format) {
        ui::FORMATETC request;
        request.cfFormat = number_of(format.name);
        request.dwAspect = format.aspect;
        request.lindex = format.index;
        request.tymed = ui::TYMED_HGLOBAL;
        return request;
    }
    ui::com_ptr<ui::IDataObject> m_inner;
};

} // namespace

// Wraps the object without copying its data: formats and bytes are fetched from it when the window
// layer asks, so the wrapper holds a reference for as long as it lives.
ui::com_ptr<ui::IDataObject> ui_data_object_of(const data_object::ptr& object) {
    return ui::com_ptr<ui::IDataObject>::attach(new ui_side(object));
}

data_object::ptr data_object_of_ui(ui::IDataObject* object) {
    // The player's own object comes back as itself, so that its tracks are
    // taken without any format.
    if (auto* own = dynamic_cast<ui_side*>(object)) return own->inner();
    // An object of any other class is wrapped, and its data is then read through formats by way of
    // number_of and name_of.
    return new service_impl_t<player_side>(ui::com_ptr<ui::IDataObject>(object));
}

} // namespace tamberlyne_playlists
