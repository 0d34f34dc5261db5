// Storage media and data objects for drag and drop: building a medium from
// bytes, reading one back, asking a data object for a format and giving it
// text. UI thread. The functions answer HRESULTs; where noted the
// out-of-memory (std::bad_alloc) and overflow (zcl::exception_overflow)
// exceptions pass to the caller.
#pragma once

#include <cstddef>

#include "foundation/zcl/containers/alloc.h"
#include "platform/ui/core/exchange/data_object.h"

// A medium holding a copy of the bytes.
// into_existing: the caller's medium has a stream to write into; the mask
// must be exactly TYMED_ISTREAM (else DV_E_TYMED), the stream must be there
// (else E_INVALIDARG); a short write gives STG_E_MEDIUMFULL.
// Otherwise TYMED_HGLOBAL in the mask gives a movable block, else
// TYMED_ISTREAM a stream over such a block positioned at its end, else
// DV_E_TYMED. Never throws: allocation failure gives E_OUTOFMEMORY, the
// not-implemented exception E_NOTIMPL, any other E_UNEXPECTED.
ui::HRESULT stgmedium_from_bytes(const void* bytes, std::size_t size, ui::STGMEDIUM& out, ui::DWORD tymed,
                                 bool into_existing);
// A movable block with a copy of the bytes; null when none can be had.
ui::HGLOBAL hglobal_from_bytes(const void* bytes, std::size_t size);
// The format's bytes through GetData asking for TYMED_HGLOBAL; the data
// object's failure is returned. The medium is released, also when reading
// it throws (std::bad_alloc, zcl::exception_overflow).
ui::HRESULT dataobject_get_bytes(ui::IDataObject* object, ui::UINT format, zcl::mem_block& out);
// The bytes of a medium: a whole block, or a stream's Stat size read from
// its start (E_UNEXPECTED when it gives fewer). DV_E_TYMED for other media.
// Throws std::bad_alloc (a block that cannot be locked, a buffer that cannot
// grow) and zcl::exception_overflow (a stream of 4 GiB or more).
ui::HRESULT stgmedium_read(const ui::STGMEDIUM& medium, zcl::mem_block& out);
// S_OK when the object gives the format in a block or, failing that with
// DV_E_TYMED, in a stream; another failure is returned at once; E_FAIL when
// it gives neither.
ui::HRESULT dataobject_has_format(ui::IDataObject* object, ui::UINT format);
// Hands the UTF-8 text to the object as CF_UNICODETEXT in a block.
ui::HRESULT dataobject_set_text(ui::IDataObject* object, const char* text);
