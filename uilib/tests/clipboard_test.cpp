// The clipboard scope and text through the layer's clipboard, and storage
// media and data objects built and read back, with small doubles for the
// answers a real object may give.
#include "uilib/clipboard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/paint_fixture.h"
#include "uilib/data_objects.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Checks the clipboard helpers and the data-transfer helpers from both ends: what one call writes
// is compared byte for byte or read back through its counterpart. The fixture tests take windows
// and a driver from PaintTest, and drv.clipboard() and drv.set_clipboard() let them inspect or
// seed the contents without the helper under test. The other tests need no window; they fill an
// STGMEDIUM or a data object and read it back. Two reference-counted doubles take the place of a
// real stream or object where a test needs a wrong size or a chosen error.
class Clipboard : public PaintTest {};

TEST_F(Clipboard, ScopeOpensAndClosesAndASecondWindowIsBusy) {
    HWND a = window(0, 0, 10, 10);
    HWND b = window(20, 0, 10, 10);
    {
        // The clipboard stays open until the enclosing block ends, so the attempt by b below meets
        // a clipboard that is still held by a.
        clipboard_scope scope(a);
        EXPECT_TRUE(scope.is_open());
        try {
            clipboard_scope other(b);
            ADD_FAILURE() << "opened twice";
        } catch (const exception_win32& e) {
            // The code carried by the exception is an errno value, not a Win32 error number.
            EXPECT_EQ(EBUSY, e.code());
        }
    }
    // Closed again: another window may open it.
    clipboard_scope later(b);
    EXPECT_TRUE(later.is_open());
}

TEST_F(Clipboard, TextGoesOnAsUtf16WithItsZeroAndComesBack) {
    HWND a = window(0, 0, 10, 10);
    {
        clipboard_scope scope(a);
        // Clears old contents while the scope holds the clipboard open, so that the single entry
        // counted below can only be the text.
        EmptyClipboard();
        clipboard_set_text("Grüße €");
    }
    const std::vector<clipboard_format> held = drv.clipboard();
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ(CF_UNICODETEXT, held[0].format);
    const std::u16string expected = u"Grüße €";
    std::vector<BYTE> bytes;
    // Builds the expected bytes by hand, low byte first: the euro sign, U+20AC, becomes AC 20. The
    // seven characters give 14 bytes, and the terminator makes 16.
    for (char16_t c : expected) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    // The terminating zero is one UTF-16 unit, hence two bytes, and it is part of the stored size.
    bytes.push_back(0);
    bytes.push_back(0);
    EXPECT_EQ(bytes, held[0].bytes);
    clipboard_scope scope(a);
    std::string text;
    EXPECT_TRUE(clipboard_get_text(text));
    EXPECT_EQ("Grüße €", text);
}

TEST_F(Clipboard, NoTextLeavesTheStringAndNoOpenClipboardThrows) {
    HWND a = window(0, 0, 10, 10);
    // Only CF_TEXT is offered. The reader below must not fall back to it, so this counts as having
    // no text.
    drv.set_clipboard({clipboard_format{CF_TEXT, "", {'h', 'i', 0}}});
    {
        clipboard_scope scope(a);
        std::string text = "kept";
        EXPECT_FALSE(clipboard_get_text(text));
        // On a false result the caller's string must keep its old value, not be cleared.
        EXPECT_EQ("kept", text);
    }
    const BYTE bytes[] = {1, 2, 3};
    try {
        // The scope closed with the block above, so nothing holds the clipboard open at this point
        // and the call must throw.
        clipboard_set_data(CF_TEXT, bytes, sizeof bytes);
        ADD_FAILURE() << "no exception";
    } catch (const exception_win32& e) {
        EXPECT_EQ(EPERM, e.code());
    }
}

std::vector<BYTE> block_bytes(HGLOBAL h) {
    return global_bytes(h);
}

TEST(StgMediumFromBytes, BlockStreamAndExistingMedia) {
    const BYTE data[] = {'a', 'b', 'c', 'd'};
    {
        STGMEDIUM m;
        // With both kinds allowed the memory block wins over the stream. The last argument, false,
        // asks for a new medium, which the caller then has to release.
        ASSERT_EQ(S_OK, stgmedium_from_bytes(data, 4, m, TYMED_HGLOBAL | TYMED_ISTREAM, false));
        EXPECT_EQ(TYMED_HGLOBAL, m.tymed);
        EXPECT_EQ((std::vector<BYTE>{'a', 'b', 'c', 'd'}), block_bytes(m.hGlobal));
        ReleaseStgMedium(&m);
    }
    {
        STGMEDIUM m;
        ASSERT_EQ(S_OK, stgmedium_from_bytes(data, 4, m, TYMED_ISTREAM, false));
        ASSERT_EQ(TYMED_ISTREAM, m.tymed);
        uint64_t at = 0;
        // A seek by zero from the current position moves nothing and only reports where the stream
        // stands after the four bytes were written.
        m.pstm->Seek(0, STREAM_SEEK_CUR, &at);
        EXPECT_EQ(4u, at) << "positioned at its end";
        // All four bytes are expected although the position is at the end, so stream_bytes must
        // not depend on where the stream stands.
        EXPECT_EQ((std::vector<BYTE>{'a', 'b', 'c', 'd'}), stream_bytes(m.pstm));
        ReleaseStgMedium(&m);
    }
    {
        STGMEDIUM m;
        EXPECT_EQ(DV_E_TYMED, stgmedium_from_bytes(data, 4, m, TYMED_FILE, false));
    }
    {
        STGMEDIUM m;
        // TRUE ties the memory block to the stream, so releasing the medium frees both.
        ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &m.pstm));
        m.tymed = TYMED_ISTREAM;
        // When an existing medium is filled, the requested kind has to be exactly the medium's
        // own. A mask that merely includes TYMED_ISTREAM is refused, and the refusal leaves the
        // stream usable for the next call.
        EXPECT_EQ(DV_E_TYMED, stgmedium_from_bytes(data, 4, m, TYMED_HGLOBAL | TYMED_ISTREAM, true));
        EXPECT_EQ(S_OK, stgmedium_from_bytes(data, 4, m, TYMED_ISTREAM, true));
        EXPECT_EQ((std::vector<BYTE>{'a', 'b', 'c', 'd'}), stream_bytes(m.pstm));
        ReleaseStgMedium(&m);
        STGMEDIUM empty;
        // A medium that holds no stream cannot be written into, even if the requested kind is a
        // supported one.
        EXPECT_EQ(E_INVALIDARG, stgmedium_from_bytes(data, 4, empty, TYMED_ISTREAM, true));
    }
}

// A stream whose Stat size promises more than it holds.
class short_stream : public ref_counted<short_stream, IStream> {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        // One call hands out three bytes at most and still reports success. Asked for the ten that
        // Stat promises, it gives three; a reader that kept calling would collect all ten, so the
        // E_UNEXPECTED expected below relies on the first short read being final.
        const ULONG n = std::min<ULONG>(count, 3);
        std::memset(buffer, 'x', n);
        if (read) *read = n;
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_MEDIUMFULL; }
    HRESULT Seek(int64_t, DWORD, uint64_t* position) override {
        if (position) *position = 0;
        return S_OK;
    }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        stat->cbSize = size;
        return S_OK;
    }
    // Public so that a test can raise the promised size between two reads.
    uint64_t size = 10;
};

TEST(StgMediumRead, ShortStreamIsUnexpectedAndHugeOneOverflows) {
    STGMEDIUM m;
    m.tymed = TYMED_ISTREAM;
    // The plain pointer serves to change the size later and to drop the reference at the end; the
    // medium itself is never released here.
    auto* s = new short_stream;
    m.pstm = s;
    zcl::mem_block out;
    EXPECT_EQ(E_UNEXPECTED, stgmedium_read(m, out));
    // 4294967296 is one more than a 32-bit byte count can hold. This case is reported by an
    // exception, while the other failures here come back as an HRESULT.
    s->size = uint64_t{1} << 32;
    EXPECT_THROW(stgmedium_read(m, out), zcl::exception_overflow);
    STGMEDIUM file;
    file.tymed = TYMED_FILE;
    EXPECT_EQ(DV_E_TYMED, stgmedium_read(file, out));
    s->Release();
}

// A data object whose QueryGetData gives scripted answers in turn.
class scripted_object : public ref_counted<scripted_object, IDataObject> {
public:
    std::deque<HRESULT> answers;
    std::vector<DWORD> asked;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetData(const FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT GetDataHere(const FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(const FORMATETC* f) override {
        // Recorded before the script is consulted, so a question beyond the scripted answers still
        // shows up in the list.
        asked.push_back(f->tymed);
        if (answers.empty()) return E_UNEXPECTED;
        const HRESULT hr = answers.front();
        answers.pop_front();
        return hr;
    }
    HRESULT GetCanonicalFormatEtc(const FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(const FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(const FORMATETC*, DWORD, IUnknown*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IUnknown**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

TEST(DataObjectHasFormat, BlockThenStreamAndOtherErrorsAtOnce) {
    struct row {
        std::deque<HRESULT> answers;
        HRESULT expected;
        std::vector<DWORD> asked;
    };
    // Only DV_E_TYMED for the block leads to a second question, about the stream. If that is
    // refused as well, the result is E_FAIL and not the object's own code. Any other first answer,
    // such as DV_E_FORMATETC, is passed on after a single question.
    const row rows[] = {
        {{DV_E_TYMED, DV_E_TYMED}, E_FAIL, {TYMED_HGLOBAL, TYMED_ISTREAM}},
        {{DV_E_TYMED, S_OK}, S_OK, {TYMED_HGLOBAL, TYMED_ISTREAM}},
        {{DV_E_FORMATETC}, DV_E_FORMATETC, {TYMED_HGLOBAL}},
        {{S_OK}, S_OK, {TYMED_HGLOBAL}},
    };
    for (const row& r : rows) {
        auto* object = new scripted_object;
        object->answers = r.answers;
        EXPECT_EQ(r.expected, dataobject_has_format(object, CF_UNICODETEXT));
        EXPECT_EQ(r.asked, object->asked);
        object->Release();
    }
}

TEST(DataObjectText, SetTextIsReadableAsUnicodeBytes) {
    memory_data_object* object = memory_data_object::create();
    ASSERT_EQ(S_OK, dataobject_set_text(object, "Grüße"));
    zcl::mem_block out;
    ASSERT_EQ(S_OK, dataobject_get_bytes(object, CF_UNICODETEXT, out));
    EXPECT_EQ("Grüße", text_from_unicode_bytes(std::span<const BYTE>(out.as<BYTE>(), out.size)));
    EXPECT_EQ(S_OK, dataobject_has_format(object, CF_UNICODETEXT));
    // A format that was never set is reported with the object's own error, even though out still
    // holds the earlier bytes.
    EXPECT_EQ(DV_E_FORMATETC, dataobject_get_bytes(object, CF_HDROP, out));
    object->Release();
}

} // namespace
