// The clipboard between windows and other programs, and data objects: what
// they offer, what they refuse, and the byte layouts of text and file lists.
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "ui_test_support.h"

namespace ui_test {
namespace {

// Copies exactly the characters of the view, with no NUL added, so sizes in the tests equal the
// text lengths.
std::vector<BYTE> bytes_of(std::string_view s) {
    return std::vector<BYTE>(s.begin(), s.end());
}

// Asks for one format at a time until Next stops returning S_OK, keeping the order the object
// gives. If the enumerator could not be made, the check on e turns that into an empty list instead
// of a null call.
std::vector<CLIPFORMAT> listed(IDataObject* object) {
    com_ptr<IEnumFORMATETC> e;
    EXPECT_EQ(S_OK, object->EnumFormatEtc(DATADIR_GET, e.put()));
    std::vector<CLIPFORMAT> out;
    FORMATETC f;
    while (e && e->Next(1, &f, nullptr) == S_OK)
        out.push_back(f.cfFormat);
    return out;
}

class ClipboardTest : public UiFixture {};

TEST_F(ClipboardTest, RegisteredFormatIsOneNumberForAnyCaseInTheRegisteredRange) {
    const UINT a = RegisterClipboardFormat("tamberlyne track list");
    const UINT b = RegisterClipboardFormat("Tamberlyne Track LIST");
    EXPECT_EQ(a, b);
    EXPECT_GE(a, 0xC000u);
    EXPECT_NE(a, RegisterClipboardFormat("another list"));
    EXPECT_EQ(0u, RegisterClipboardFormat(""));
    char name[64];
    // The count leaves out the NUL: 10 + 1 + 5 + 1 + 4 characters. The spelling that comes back is
    // the first one registered, although the second call used other capitals.
    EXPECT_EQ(21, GetClipboardFormatName(a, name, sizeof name));
    EXPECT_STREQ("tamberlyne track list", name);
    // A predefined format has no registered name, so the answer is 0.
    EXPECT_EQ(0, GetClipboardFormatName(CF_UNICODETEXT, name, sizeof name));
}

TEST_F(ClipboardTest, TextSetByOneWindowIsReadByAnotherAsTheSameBytes) {
    HWND writer = make("writer");
    HWND reader = make("reader");
    // The text has a two-byte character, a four-byte one that needs a surrogate pair in UTF-16,
    // and a CR LF. A conversion that loses any of these on the way there or back shows up as a
    // difference.
    const std::string text = "Ärger \xF0\x9F\x8E\xB5 line\r\nnext";
    ASSERT_TRUE(OpenClipboard(writer));
    // Emptying is what makes the window that opened the clipboard its owner, and the ownership
    // outlasts CloseClipboard.
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(set_clipboard_text(text));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(writer, GetClipboardOwner());

    ASSERT_TRUE(OpenClipboard(reader));
    EXPECT_EQ(text, get_clipboard_text().value_or("<none>"));
    // As another program sees it: UTF-16 with its NUL.
    HGLOBAL mem = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(nullptr, mem);
    EXPECT_EQ(unicode_text_bytes(text), global_bytes(mem));
    CloseClipboard();
}

TEST_F(ClipboardTest, CallsThatNeedTheClipboardOpenFailWithoutIt) {
    HGLOBAL mem = global_from_bytes(bytes_of("x"));
    EXPECT_FALSE(EmptyClipboard());
    // A refused SetClipboardData does not take the block over. The GlobalFree at the end can
    // therefore release it, and its null result means success.
    EXPECT_EQ(nullptr, SetClipboardData(CF_UNICODETEXT, mem));
    EXPECT_EQ(nullptr, GetClipboardData(CF_UNICODETEXT));
    EXPECT_FALSE(set_clipboard_text("x"));
    EXPECT_FALSE(get_clipboard_text());
    EXPECT_FALSE(CloseClipboard());
    // The refused block is still the caller's.
    EXPECT_EQ(nullptr, GlobalFree(mem));
}

TEST_F(ClipboardTest, SecondOwnerCannotOpenUntilTheFirstCloses) {
    HWND first = make("first");
    HWND second = make("second");
    ASSERT_TRUE(OpenClipboard(first));
    EXPECT_FALSE(OpenClipboard(second));
    // Opening without a window counts as another opener, so it is refused as well.
    EXPECT_FALSE(OpenClipboard(nullptr));
    // The holder may open again, but opens are not counted: the single CloseClipboard below is
    // enough to let the second window in.
    EXPECT_TRUE(OpenClipboard(first));
    // The OLE route needs the clipboard too, and is refused even when it only wants to clear it.
    EXPECT_EQ(CLIPBRD_E_CANT_OPEN, OleSetClipboard(nullptr));
    EXPECT_FALSE(replace_clipboard_contents({}));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(OpenClipboard(second));
    CloseClipboard();
}

TEST_F(ClipboardTest, DataObjectPutOnTheClipboardComesBackWithItsFormatsInOrder) {
    const UINT tracks = RegisterClipboardFormat("tamberlyne track list");
    com_ptr<memory_data_object> object = com_ptr<memory_data_object>::attach(memory_data_object::create());
    // The private format is set before the text, and the order is part of what must survive: a
    // receiver may take the first format it understands.
    object->set(static_cast<CLIPFORMAT>(tracks), bytes_of("two tracks"));
    object->set_text("one\r\ntwo");
    ASSERT_EQ(S_OK, OleSetClipboard(object.get()));

    // Availability can be asked without opening the clipboard.
    EXPECT_TRUE(IsClipboardFormatAvailable(tracks));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));

    com_ptr<IDataObject> back;
    ASSERT_EQ(S_OK, OleGetClipboard(back.put()));
    EXPECT_EQ((std::vector<CLIPFORMAT>{static_cast<CLIPFORMAT>(tracks), CF_UNICODETEXT}), listed(back.get()));
    std::vector<BYTE> got;
    ASSERT_TRUE(read_data(back.get(), static_cast<CLIPFORMAT>(tracks), got));
    EXPECT_EQ(bytes_of("two tracks"), got);

    // This is the backend's side of the same contents. A registered format travels with its name,
    // while a predefined one has an empty name because its number is enough.
    std::vector<clipboard_format> seen = driver.clipboard();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("tamberlyne track list", seen[0].name);
    EXPECT_EQ("", seen[1].name);
    // A later object replaces all of it.
    ASSERT_EQ(S_OK, OleSetClipboard(nullptr));
    EXPECT_FALSE(IsClipboardFormatAvailable(tracks));
}

TEST_F(ClipboardTest, DataStaysReadableAfterItsOwnerIsDestroyed) {
    HWND owner = make("owner");
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    set_clipboard_text("kept");
    CloseClipboard();
    DestroyWindow(owner);
    // The owner is forgotten with its window, but the data is not tied to it and is read below by
    // an opener that has no window.
    EXPECT_EQ(nullptr, GetClipboardOwner());
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ("kept", get_clipboard_text().value_or("<none>"));
    CloseClipboard();
}

TEST_F(ClipboardTest, WindowDestroyedWhileHoldingItOpenReleasesIt) {
    HWND holder = make("holder");
    ASSERT_TRUE(OpenClipboard(holder));
    DestroyWindow(holder);
    // Opening with no window is refused while another window holds the clipboard, so success here
    // shows that destroying the holder closed it.
    EXPECT_TRUE(OpenClipboard(nullptr));
    CloseClipboard();
}

TEST_F(ClipboardTest, AnotherProgramsDataReplacesOursAndRegistersItsNames) {
    // Clears what this process had offered, so whatever is found later came from the driver.
    ASSERT_EQ(S_OK, OleSetClipboard(nullptr));
    // The first entry has format 0 and only a name, so the number has to come from registering
    // that name. The lookup below uses other capitals and must still reach the same number.
    driver.set_clipboard(
        {{0, "Another Program Format", bytes_of("abc")}, {CF_UNICODETEXT, "", unicode_text_bytes("hi")}});
    const UINT format = RegisterClipboardFormat("another program format");
    EXPECT_TRUE(IsClipboardFormatAvailable(format));
    // The data came from outside, so no window of this process owns it.
    EXPECT_EQ(nullptr, GetClipboardOwner());
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ("hi", get_clipboard_text().value_or("<none>"));
    CloseClipboard();
}

TEST_F(ClipboardTest, ThreadWithoutALoopIsRefused) {
    HWND main_window = make("main");
    com_ptr<memory_data_object> data = com_ptr<memory_data_object>::attach(memory_data_object::create());
    // Each entry calls one function on a thread that has no message loop, and each must throw
    // std::logic_error rather than return an error code.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"OpenClipboard", [] { OpenClipboard(nullptr); }},
        {"OleSetClipboard", [&] { OleSetClipboard(data.get()); }},
        {"RegisterDragDrop", [&] { RegisterDragDrop(main_window, nullptr); }},
        {"DoDragDrop",
         [&] {
             DWORD e;
             DoDragDrop(data.get(), nullptr, DROPEFFECT_COPY, &e);
         }},
        {"AccessibleObjectFromWindow",
         [&] {
             void* out;
             AccessibleObjectFromWindow(main_window, OBJID_CLIENT, IID_IAccessible, &out);
         }},
        {"NotifyWinEvent", [&] { NotifyWinEvent(EVENT_OBJECT_FOCUS, main_window, OBJID_CLIENT, 0); }},
    };
    for (const auto& [name, call] : calls) {
        bool threw = false;
        // The lambda names call in an init-capture because C++17 does not let a lambda capture a
        // structured binding directly.
        std::thread worker([&, &call = call] {
            // The exception has to be caught inside the worker: one that leaves a std::thread's
            // function ends the process through std::terminate.
            try {
                call();
            } catch (const std::logic_error&) {
                threw = true;
            }
        });
        // Joining first makes the worker's write to threw visible here, so the flag needs no lock.
        worker.join();
        EXPECT_TRUE(threw) << name;
    }
}

class DataObjectTest : public UiFixture {
protected:
    com_ptr<memory_data_object> object = com_ptr<memory_data_object>::attach(memory_data_object::create());
};

TEST_F(DataObjectTest, FormatNotOfferedIsRefusedAndQueryAgreesWithTheList) {
    const UINT priv = RegisterClipboardFormat("tamberlyne data object test");
    object->set(static_cast<CLIPFORMAT>(priv), bytes_of("p"));
    object->set(CF_HDROP, hdrop_bytes({"/a"}));
    const std::vector<CLIPFORMAT> offered = listed(object.get());
    // Mixes formats the object holds with ones it does not, including the number right after the
    // private one. The enumerated list decides what is expected, so QueryGetData and GetData are
    // both held to it.
    for (CLIPFORMAT f : {CF_TEXT, CF_UNICODETEXT, CF_HDROP, static_cast<CLIPFORMAT>(priv),
                         static_cast<CLIPFORMAT>(priv + 1)}) {
        FORMATETC fe;
        fe.cfFormat = f;
        const bool listed_here = std::find(offered.begin(), offered.end(), f) != offered.end();
        EXPECT_EQ(listed_here ? S_OK : DV_E_FORMATETC, object->QueryGetData(&fe)) << f;
        STGMEDIUM m;
        const HRESULT hr = object->GetData(&fe, &m);
        EXPECT_EQ(listed_here ? S_OK : DV_E_FORMATETC, hr) << f;
        // Only a successful GetData fills the medium, so only then is there something to release.
        if (SUCCEEDED(hr)) ReleaseStgMedium(&m);
    }
    FORMATETC file_only;
    file_only.cfFormat = CF_HDROP;
    // The format is offered, but not as a file, so the refusal names the medium and not the
    // format.
    file_only.tymed = TYMED_FILE;
    EXPECT_EQ(DV_E_TYMED, object->QueryGetData(&file_only));
    EXPECT_EQ(E_INVALIDARG, object->GetData(nullptr, nullptr));
}

TEST_F(DataObjectTest, SetDataStoresInOrderAndReplacesInPlace) {
    FORMATETC a;
    a.cfFormat = 0xC100;
    FORMATETC b;
    b.cfFormat = CF_UNICODETEXT;
    STGMEDIUM m{TYMED_HGLOBAL, global_from_bytes(bytes_of("first")), nullptr};
    // TRUE hands the medium to the object, which then has to release it.
    ASSERT_EQ(S_OK, object->SetData(&a, &m, TRUE));
    EXPECT_EQ(nullptr, m.hGlobal); // taken over and released
    STGMEDIUM t{TYMED_HGLOBAL, global_from_bytes(unicode_text_bytes("t")), nullptr};
    ASSERT_EQ(S_OK, object->SetData(&b, &t, TRUE));
    STGMEDIUM again{TYMED_HGLOBAL, global_from_bytes(bytes_of("second")), nullptr};
    // FALSE leaves the block with the caller, so the test frees it itself; the object must have
    // copied the bytes by then.
    ASSERT_EQ(S_OK, object->SetData(&a, &again, FALSE));
    GlobalFree(again.hGlobal);

    // Setting the first format again keeps its place ahead of the text instead of moving it to the
    // end.
    EXPECT_EQ((std::vector<CLIPFORMAT>{0xC100, CF_UNICODETEXT}), listed(object.get()));
    std::vector<BYTE> got;
    ASSERT_TRUE(read_data(object.get(), 0xC100, got));
    EXPECT_EQ(bytes_of("second"), got);

    // The format is already stored, yet a file medium is still refused.
    STGMEDIUM wrong{TYMED_FILE, nullptr, nullptr};
    EXPECT_EQ(DV_E_TYMED, object->SetData(&a, &wrong, FALSE));
    com_ptr<IEnumFORMATETC> e;
    // Only the formats that can be read are enumerated; the direction for setting is not
    // supported.
    EXPECT_EQ(E_NOTIMPL, object->EnumFormatEtc(DATADIR_SET, e.put()));
    EXPECT_EQ(OLE_E_ADVISENOTSUPPORTED, object->DAdvise(&a, 0, nullptr, nullptr));
}

TEST_F(DataObjectTest, StreamsCarryTheSameBytesBothWays) {
    object->set(0xC200, bytes_of("in a stream"));
    FORMATETC f;
    f.cfFormat = 0xC200;
    f.tymed = TYMED_ISTREAM;
    STGMEDIUM m;
    ASSERT_EQ(S_OK, object->GetData(&f, &m));
    ASSERT_EQ(TYMED_ISTREAM, m.tymed);
    uint64_t at = 0;
    // Moving by 0 from the current place reports the position without changing it.
    ASSERT_EQ(S_OK, m.pstm->Seek(0, STREAM_SEEK_CUR, &at));
    EXPECT_EQ(11u, at); // handed out at its end
    // The position is at the end, yet stream_bytes returns the whole content and not just what is
    // left to read.
    EXPECT_EQ(bytes_of("in a stream"), stream_bytes(m.pstm));
    // A position before the start is refused.
    EXPECT_EQ(STG_E_INVALIDFUNCTION, m.pstm->Seek(-1, STREAM_SEEK_SET, nullptr));
    ReleaseStgMedium(&m);

    // A stream written by the caller is stored whole.
    IStream* written = nullptr;
    // A null handle asks for new memory, and TRUE frees that memory with the last reference to the
    // stream.
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &written));
    ULONG n = 0;
    ASSERT_EQ(S_OK, written->Write("abc", 3, &n));
    ASSERT_EQ(S_OK, written->Write("de", 2, &n));
    STGMEDIUM in{TYMED_ISTREAM, nullptr, nullptr, written};
    FORMATETC g;
    g.cfFormat = 0xC201;
    g.tymed = TYMED_ISTREAM;
    // With TRUE the object takes over the stream as well, so the test does not release it.
    ASSERT_EQ(S_OK, object->SetData(&g, &in, TRUE));
    std::vector<BYTE> got;
    ASSERT_TRUE(read_data(object.get(), 0xC201, got));
    // After writing 3 and 2 bytes the stream stands at position 5. Storing from there would give
    // nothing, so the object has to read from the start.
    EXPECT_EQ(bytes_of("abcde"), got);
}

TEST_F(DataObjectTest, FileListRoundTripsPathsWithNonAsciiCharacters) {
    const std::vector<std::string> paths = {"/music/Björk/Jóga.flac", "/music/東京/夜.mp3"};
    object->set(CF_HDROP, hdrop_bytes(paths));
    FORMATETC f;
    f.cfFormat = CF_HDROP;
    STGMEDIUM m;
    ASSERT_EQ(S_OK, object->GetData(&f, &m));
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    ASSERT_EQ(2u, DragQueryFile(m.hGlobal, 0xFFFFFFFF, nullptr, 0));
    for (UINT i = 0; i < 2; ++i) {
        char buf[256];
        // With no buffer the call returns the length needed, in UTF-8 bytes and without the NUL.
        ASSERT_EQ(paths[i].size(), DragQueryFile(m.hGlobal, i, nullptr, 0));
        ASSERT_EQ(paths[i].size(), DragQueryFile(m.hGlobal, i, buf, sizeof buf));
        EXPECT_EQ(paths[i], buf);
    }
    // Room for ten bytes and a NUL. "/music/Bj" takes nine and "ö" would need the tenth and
    // eleventh, so the copy stops at nine.
    char small[11];
    // Ten bytes would end inside the two bytes of "ö": no half character.
    EXPECT_EQ(9u, DragQueryFile(m.hGlobal, 0, small, sizeof small));
    EXPECT_STREQ("/music/Bj", small);
    EXPECT_EQ(0u, DragQueryFile(m.hGlobal, 2, small, sizeof small));
    ReleaseStgMedium(&m);
    // Once released, the medium no longer names a live block, and the count is 0.
    EXPECT_EQ(0u, DragQueryFile(m.hGlobal, 0xFFFFFFFF, nullptr, 0));
}

TEST(FileListBlock, DamagedOrNarrowBlocksAreReadSafely) {
    // Builds the 20-byte header that precedes the paths: the offset of the first path at byte 0
    // and the wide flag at byte 16. The bytes between stay zero.
    auto header = [](DWORD offset, DWORD wide) {
        std::vector<BYTE> b(20);
        std::memcpy(b.data(), &offset, 4);
        std::memcpy(b.data() + 16, &wide, 4);
        return b;
    };
    std::vector<BYTE> narrow = header(20, 0);
    // The length of 10 is passed because the text contains NULs, and a plain C string would end at
    // the first. It counts "ü" as two bytes and includes both closing NULs.
    for (char c : std::string("/a/ü\0/b\0\0", 10))
        narrow.push_back(static_cast<BYTE>(c));
    std::vector<BYTE> no_end = header(20, 1);
    // Two UTF-16 units, low byte first, with no NUL after them: the reader must stop at the end of
    // the block.
    no_end.insert(no_end.end(), {'/', 0, 'x', 0});
    // Each bad header gives an empty list: 19 bytes is one short of a header, offset 16 points
    // into it, and offset 40 lies beyond the 20 bytes present.
    struct {
        const char* name;
        std::vector<BYTE> block;
        std::vector<std::string> paths;
    } cases[] = {
        {"19 bytes", std::vector<BYTE>(19), {}},    {"offset inside the header", header(16, 1), {}},
        {"offset past the end", header(40, 1), {}}, {"narrow UTF-8", narrow, {"/a/ü", "/b"}},
        {"last path without NUL", no_end, {"/x"}},  {"empty list", hdrop_bytes({}), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.paths, paths_from_hdrop(c.block)) << c.name;
}

TEST(GlobalMemory, StaleHandlesAreRefused) {
    HGLOBAL mem = GlobalAlloc(GHND, 4);
    ASSERT_NE(nullptr, mem);
    EXPECT_EQ(4u, GlobalSize(mem));
    EXPECT_NE(nullptr, GlobalLock(mem));
    EXPECT_EQ(nullptr, GlobalReAlloc(mem, 8, 0)) << "a locked block keeps its size";
    // GlobalUnlock returns FALSE when the lock count reaches zero, so FALSE is the success
    // expected here.
    EXPECT_FALSE(GlobalUnlock(mem));
    EXPECT_EQ(mem, GlobalReAlloc(mem, 8, 0));
    EXPECT_EQ(8u, GlobalSize(mem));
    // GlobalFree returns null on success and the handle itself on failure, which is why the second
    // free below expects mem back.
    EXPECT_EQ(nullptr, GlobalFree(mem));
    EXPECT_EQ(0u, GlobalSize(mem));
    EXPECT_EQ(nullptr, GlobalLock(mem));
    EXPECT_EQ(mem, GlobalFree(mem));
    EXPECT_EQ(nullptr, GlobalReAlloc(mem, 8, 0));
}

} // namespace
} // namespace ui_test
