// The system renderer layer on a headless canvas: the slots' fallback and
// their log lines, the canvas's messages, and the VMR-7 slot's letterboxed
// picture read back from the window's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/input/graph/ds_helpers.h"
#include "plugins/video/input/graph/filter_graph.h"
#include "plugins/video/input/graph/push_pin.h"
#include "plugins/video/input/graph/renderers/ds_player_render_video.h"
#include "plugins/video/input/graph/renderers/vmr7_renderer.h"
#include "plugins/video/input/graph/tests/fake_filters.h"
#include "plugins/video/input/video/canvas_window.h"
#include "plugins/video/input/video/make_player.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using namespace graph;
using graph_test::FakeFilter;
using graph_test::PinSpec;

// 320x240 pictures of one colour (Y, U, V), frame_count of them 40 ms apart.
class PictureSource : public BaseFilter {
public:
    // The pin keeps a pointer back to its source and reads the colours and the count there for
    // each sample, so a test sets them on the source before the graph runs.
    class Pin : public PushPin {
    public:
        explicit Pin(PictureSource* f) : PushPin(f, &f->FilterLock(), "Out", "picture source"), m_source(f) {}
        // Only the major type is checked. The size comes from the single type GetMediaType offers,
        // and FillBuffer writes 320x240 in either case.
        HRESULT CheckMediaType(const MediaType& mt) override {
            return mt.majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
        }
        // One type, at position 0. VFW_S_NO_MORE_ITEMS is a success code, so a caller that lists
        // the types has to compare for it; FAILED would not end its loop.
        HRESULT GetMediaType(int position, MediaType* mt) override {
            if (position < 0) return E_INVALIDARG;
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            *mt = graph_test::VideoType(kWidth, kHeight);
            return S_OK;
        }
        // 320 * 240 * 3 / 2 = 115,200 bytes: 76,800 of Y, then 19,200 each of U and V. With two
        // buffers one can be filled while the other is still held downstream.
        HRESULT DecideBufferSize(IMemAllocator*, AllocatorProperties* request) override {
            request->buffers = 2;
            request->buffer_size = kWidth * kHeight * 3 / 2;
            return S_OK;
        }
        // Each start of streaming begins again with picture 0 at time 0; otherwise a second run
        // would go on from the old count and could end at once.
        HRESULT OnThreadStartPlay() override {
            m_next = 0;
            return S_OK;
        }
        // S_FALSE ends the stream once frame_count pictures are out, so a count of 0 ends it
        // before the first. Times are in units of 100 ns: picture 2 runs from 800,000 to
        // 1,200,000, which is 80 to 120 ms.
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (m_next >= m_source->frame_count) return S_FALSE;
            REFERENCE_TIME start = m_next * 400000, stop = start + 400000;
            sample->SetTime(&start, &stop);
            uint8_t* p = nullptr;
            sample->GetPointer(&p);
            std::fill(p, p + kWidth * kHeight, m_source->y);
            // The planes follow each other without padding: U takes bytes 76,800 to 96,000 and V
            // the rest up to 115,200.
            std::fill(p + kWidth * kHeight, p + kWidth * kHeight * 5 / 4, m_source->u);
            std::fill(p + kWidth * kHeight * 5 / 4, p + kWidth * kHeight * 3 / 2, m_source->v);
            sample->SetActualDataLength(kWidth * kHeight * 3 / 2);
            ++m_next;
            return S_OK;
        }

    private:
        PictureSource* m_source;
        int m_next = 0;
    };
    static constexpr int kWidth = 320, kHeight = 240;
    PictureSource() : BaseFilter(graph_test::kFakeClsid, "Pictures"), m_pin(this) {}
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    int frame_count = 1;
    // Red in BT.601 video range. Converted to RGB it comes out near FF 00 00, which the letterbox
    // test checks with a tolerance of 15 or 16 steps.
    uint8_t y = 81, u = 90, v = 240; // red

private:
    // Members are built after the base class, so the filter lock that the pin's constructor asks
    // for already exists.
    Pin m_pin;
};

// The layer above the renderer's: adds the source at stage 3 and leaves its
// pin for stage 8; counts its stage 9.
class SourceLayer : public DsPlayerBase {
public:
    // A null source is allowed and stands for a player without a picture: stage 3 then adds
    // nothing and lists no pin.
    SourceLayer(std::shared_ptr<DsPlayerBase> next, ComPtr<IBaseFilter> source)
        : DsPlayerBase(std::move(next)), m_source(std::move(source)) {}
    // The filter joins the graph before its pins are listed, because stage 8 connects them inside
    // that same graph. A failed AddFilter ends the stage with no pin listed.
    HRESULT Stage3(const std::string&, const std::shared_ptr<DsStartCancel>&) override {
        if (!m_source) return S_OK;
        HRESULT hr = graph_->AddFilter(m_source.Get(), "Source");
        if (FAILED(hr)) return hr;
        context_->AddUnconnectedOutputPins(m_source.Get());
        return S_OK;
    }
    // Stages 4 to 6 are answered here and not passed down the chain, so a start goes from the
    // source straight on to the renderer.
    HRESULT Stage4() override { return S_OK; }
    HRESULT Stage5() override { return S_OK; }
    HRESULT Stage6() override { return S_OK; }
    // Counted before the call is passed on, so the count shows that the stage was reached even if
    // the layers below fail it.
    HRESULT Stage9() override {
        ++stage9;
        return DsPlayerBase::Stage9();
    }
    int stage9 = 0;

private:
    ComPtr<IBaseFilter> m_source;
};

// A renderer in the EVR slot: its service and display control answer, and
// its input takes no type at all.
class FakeEvr final : public BaseFilter, public IMFGetService, public IMFVideoDisplayControl {
public:
    // Refusing every type lets the filter be created and added but never connected, which is the
    // case the fallback test needs.
    class Pin : public BaseInputPin {
    public:
        explicit Pin(FakeEvr* f) : BaseInputPin(f, &f->FilterLock(), "EVR Input0") {}
        HRESULT CheckMediaType(const MediaType&) override { return VFW_E_TYPE_NOT_ACCEPTED; }
    };
    FakeEvr() : BaseFilter(CLSID_EnhancedVideoRenderer, "Enhanced Video Renderer"), m_pin(this) {}
    // The two service interfaces are answered here and everything else by BaseFilter. Without the
    // override a caller asking the filter for its service interface would be refused by the base.
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        GRAPH_ANSWER(IMFGetService)
        GRAPH_ANSWER(IMFVideoDisplayControl)
        return BaseFilter::QueryInterface(id, out);
    }
    // Three base classes declare AddRef and Release. These overrides lead them all to the one
    // count in BaseFilter, so a reference taken through any interface keeps the same object alive.
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    // The display control is this same object, so a request for the render service becomes a plain
    // QueryInterface. Any other service is refused.
    HRESULT GetService(const GUID& service, REFIID id, void** object) override {
        if (service != MR_VIDEO_RENDER_SERVICE) return E_NOINTERFACE;
        return QueryInterface(id, object);
    }
    // The display calls succeed and do nothing, so a refusal of this slot comes from the pin and
    // not from setting up the window.
    HRESULT SetVideoWindow(ui::HWND) override { return S_OK; }
    HRESULT SetAspectRatioMode(uint32_t) override { return S_OK; }
    HRESULT SetVideoPosition(const ui::RECT*) override { return S_OK; }

private:
    Pin m_pin;
};

// Holds a visible 640x360 window, a canvas that subclasses it, and the player chain that Build
// puts together. A test calls Build, then Start, and pumps the driver whenever a posted message or
// a paint has to arrive before its check.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The "Static" class has to be registered before a window of that class can be created.
        ui::register_controls();
        window = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 640, 360, nullptr, nullptr,
                                    nullptr, nullptr);
        ASSERT_TRUE(window);
        canvas = std::make_shared<zu::video::CCanvasWnd>();
        ASSERT_TRUE(canvas->SubclassWindow(window));
    }
    // The chain is closed while its canvas and window still exist. The window may already be gone,
    // since one test destroys it itself, hence the IsWindow check. The last pump runs whatever is
    // still queued.
    void TearDown() override {
        if (chain) chain->Close();
        chain.reset();
        if (ui::IsWindow(window)) ui::DestroyWindow(window);
        driver.pump();
    }

    // source → renderer layer → common, hosted by the canvas (host false:
    // none).
    void Build(ComPtr<IBaseFilter> source, RendererFactory factory = DefaultRendererFactory(), bool host = true) {
        // Built from the bottom up, because each layer takes the next one in its constructor. An
        // earlier chain is replaced here without being closed, so a test that builds twice calls
        // Close in between.
        auto common = std::make_shared<DsPlayerCommon>();
        render = std::make_shared<DsPlayerRenderVideo>(common, std::move(factory));
        layer = std::make_shared<SourceLayer>(render, std::move(source));
        chain = layer;
        // GetHost hands the host out as a weak pointer, so whoever builds a chain keeps the canvas
        // alive; here the fixture's member does.
        if (host) DsPlayerBase::SetHost(chain, canvas);
    }
    HRESULT Start() { return chain->Start("test", std::make_shared<DsStartCancel>()); }
    // The raw pointer carries no reference of its own and is good only while the chain holds its
    // graph.
    IFilterGraph2* Graph() { return chain->Graph().Get(); }
    std::vector<std::string> FilterNames() {
        std::vector<ComPtr<IBaseFilter>> filters;
        std::vector<std::string> names;
        // Without a graph, or when the enumeration fails, the list stays empty.
        if (Graph() && SUCCEEDED(Graph()->EnumFilters(&filters)))
            for (auto& f : filters) {
                FilterInfo info;
                f->QueryFilterInfo(&info);
                // QueryFilterInfo hands out the graph with a reference added. Without this release
                // each call would leave the graph one reference too many, and it would never be
                // freed.
                if (info.graph) info.graph->Release();
                names.push_back(info.name);
            }
        return names;
    }
    ComPtr<IBaseFilter> VideoSource() {
        return FakeFilter::Make({PinSpec{PinDirection::output, "Video", {graph_test::VideoType()}}});
    }
    // Reads the pixels the backend holds for the window. The alpha byte is masked off, so a real
    // pixel is at most 0xFFFFFF and cannot be mistaken for 0xDEADBEEF, the answer when there is no
    // surface.
    uint32_t Pixel(int x, int y) {
        auto* shown = driver.backend().find(window);
        if (!shown || !shown->pixels) return 0xDEADBEEF;
        return shown->pixels->pixels[std::size_t(y) * shown->pixels->width + x] & 0xFFFFFF;
    }
    // Sent and not posted: the message passes through the subclassed window and its result is back
    // before the next line runs.
    intptr_t Send(ui::UINT message, ui::WPARAM wparam = 0, ui::LPARAM lparam = 0) {
        return ui::SendMessage(window, message, wparam, lparam);
    }
    // Needs a VMR-7 control, so it is called only after a successful Start.
    ui::RECT Destination() {
        ui::RECT source{}, destination{};
        render->Vmr7Control()->GetVideoPosition(&source, &destination);
        return destination;
    }

    // Declared first and so destroyed last, after the canvas and the chain that use its windows.
    ui::test::Driver driver;
    ui::HWND window = nullptr;
    std::shared_ptr<zu::video::CCanvasWnd> canvas;
    std::shared_ptr<DsPlayerRenderVideo> render;
    std::shared_ptr<SourceLayer> layer;
    std::shared_ptr<DsPlayerBase> chain;
    // Records over the whole test. Build does not clear it, so a count covers all the starts made
    // so far.
    video_test::LogRecorder lines;
};

bool SameRect(const ui::RECT& a, const ui::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Here the default factory gives a filter for the VMR-7 class alone. The EVR and VMR-9 slots
// before it fall through, and the empty matches show that they do so without a log line.
TEST_F(RendererTest, HeadlessStartAddsTheVmr7SlotAndLogsNoOtherSlot) {
    Build(VideoSource());
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(lines.matching("video: added VMR7 renderer").size(), 1u);
    EXPECT_TRUE(lines.matching("EVR").empty());
    EXPECT_TRUE(lines.matching("VMR9").empty());
    ASSERT_TRUE(render->Vmr7Control());
    EXPECT_FALSE(render->EvrControl());
    EXPECT_FALSE(render->Vmr9Control());
    EXPECT_EQ(render->Window(), window);
    // The renderer is connected to the source and the pin list is spent.
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(DsFindVideoRenderer(Graph(), renderer.Put()), S_OK);
    CLSID clsid{};
    renderer->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_VideoMixingRenderer);
    EXPECT_EQ(layer->stage9, 1);
    // The layer's handler is on the canvas: a second registration is refused.
    EXPECT_EQ(canvas->AddMessageMap(render.get()), 0u);
    chain->Close();
    EXPECT_EQ(lines.matching("video: close renderer").size(), 1u);
    EXPECT_NE(canvas->AddMessageMap(render.get()), 0u) << "Close leaves the canvas";
    // The registration made just above is the test's own. The canvas was given a raw pointer, so
    // it is taken back before the layer can go away.
    canvas->RemoveMessageMap(render.get());
    // With the chain gone TearDown does not close it a second time.
    chain.reset();
}

TEST_F(RendererTest, AnEvrThatRefusesTheConnectionIsRemovedAndVmr9IsTriedNext) {
    std::vector<CLSID> asked;
    Build(VideoSource(), [&](const CLSID& clsid, ComPtr<IBaseFilter>* filter) -> HRESULT {
        // Each request is recorded before it is answered, so the list also holds the classes that
        // yield no filter and shows the order of the slots.
        asked.push_back(clsid);
        if (clsid == CLSID_EnhancedVideoRenderer) {
            *filter = ComPtr<IBaseFilter>::Attach(static_cast<BaseFilter*>(new FakeEvr()));
            return S_OK;
        }
        // The other classes go to the default factory: VMR-9 gives nothing here and VMR-7
        // succeeds, so all three slots are asked in a single start.
        return DefaultRendererFactory()(clsid, filter);
    });
    ASSERT_EQ(Start(), S_OK);
    // The line is written when the filter is added, so it stands in the log although the slot is
    // taken out again afterwards.
    EXPECT_EQ(lines.matching("video: added EVR renderer").size(), 1u) << "logged before its connection failed";
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], CLSID_EnhancedVideoRenderer);
    EXPECT_EQ(asked[1], CLSID_VideoMixingRenderer9);
    EXPECT_EQ(asked[2], CLSID_VideoMixingRenderer);
    const auto names = FilterNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Enhanced Video Renderer"), 0) << testing::PrintToString(names);
    EXPECT_FALSE(render->EvrControl());
    EXPECT_TRUE(render->Vmr7Control());
}

// S_FALSE is a success code, so a stage 8 without pins does not stop the start. No slot is tried,
// so nothing about a renderer is logged and no window is taken.
TEST_F(RendererTest, NoPictureAnswersSFalseAndTheStartGoesOnToStage9) {
    Build(nullptr);
    EXPECT_EQ(Start(), S_OK);
    EXPECT_EQ(layer->stage9, 1);
    EXPECT_TRUE(lines.matching("renderer").empty());
    EXPECT_EQ(render->Window(), nullptr);
    // Stage 8 itself.
    chain->Close();
    Build(nullptr);
    ComPtr<IFilterGraph2> graph;
    std::shared_ptr<DsPlayerBase::Context> context;
    // Start would hide the answer of stage 8 behind its own S_OK. The graph is therefore made
    // directly and the stage called alone, with a context to which stage 3 has added no pin.
    ASSERT_EQ(chain->CreateGraph(&graph, &context), S_OK);
    EXPECT_EQ(render->Stage8(), S_FALSE);
}

TEST_F(RendererTest, NoWindowOrNoSlotCannotRenderAndTheLayerIsDetached) {
    // No host at all.
    Build(VideoSource(), DefaultRendererFactory(), false);
    EXPECT_EQ(Start(), VFW_E_CANNOT_RENDER);
    // HRESULT is signed, so the cast is needed to compare it with the unsigned code.
    EXPECT_EQ(static_cast<uint32_t>(VFW_E_CANNOT_RENDER), 0x80040218u);
    chain->Close();
    // A host whose canvas has no window.
    auto windowless = std::make_shared<zu::video::CCanvasWnd>();
    // Built without the fixture's canvas, so the windowless one set next is the only host the
    // chain has had.
    Build(VideoSource(), DefaultRendererFactory(), false);
    DsPlayerBase::SetHost(chain, windowless);
    EXPECT_EQ(Start(), VFW_E_CANNOT_RENDER);
    chain->Close();
    // Every slot failing.
    Build(VideoSource(), [](const CLSID&, ComPtr<IBaseFilter>*) { return REGDB_E_CLASSNOTREG; });
    EXPECT_EQ(Start(), VFW_E_CANNOT_RENDER);
    // The layer takes the canvas before it tries the slots. When all of them fail it has to give
    // the window up and leave the canvas, or messages would go on reaching a layer that has no
    // renderer.
    EXPECT_EQ(render->Window(), nullptr);
    EXPECT_NE(canvas->AddMessageMap(render.get()), 0u) << "the layer left the canvas";
    canvas->RemoveMessageMap(render.get());
    EXPECT_TRUE(lines.matching("added").empty());
}

TEST_F(RendererTest, ARendererIsNamedByTheClassTableElseItsOwnNameElseVideoRenderer) {
    auto graph = CreateFilterGraph();
    struct Case {
        CLSID clsid;
        std::string own;
        std::string expected;
    };
    // An id other than kFakeClsid, so the table entry bears on the first case only and the other
    // two have to fall back.
    const CLSID table{0x7E8E9A10, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
    extbin::BuiltinClassRegistration entry{{table, "Table renderer", nullptr, nullptr}};
    const std::vector<Case> cases = {
        {table, "Own", "Table renderer"},
        {graph_test::kFakeClsid, "Own renderer", "Own renderer"},
        {graph_test::kFakeClsid, "", "Video Renderer"},
    };
    for (const auto& c : cases) {
        auto filter = FakeFilter::Make({PinSpec{PinDirection::input, "In", {}}}, c.clsid);
        auto named = MakeObject<FakeFilter>(std::vector<PinSpec>{PinSpec{PinDirection::input, "In", {}}}, c.clsid,
                                            c.own);
        ASSERT_EQ(DsAddRendererWithName(graph.Get(), named.Get()), S_OK);
        ComPtr<IBaseFilter> found;
        EXPECT_EQ(graph->FindFilterByName(c.expected, found.Put()), S_OK) << c.expected;
        // Finding a filter by the name is not enough; the pointer shows that it is the one just
        // added.
        EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(named.Get())) << c.expected;
        // Taken out after each case, so a name found in the next one cannot belong to this filter.
        graph->RemoveFilter(named.Get());
    }
    auto filter = FakeFilter::Make({});
    EXPECT_EQ(DsAddRendererWithName(graph.Get(), nullptr), E_POINTER);
    EXPECT_EQ(DsAddRendererWithName(nullptr, filter.Get()), E_NOINTERFACE);
}

TEST_F(RendererTest, CanvasMessagesPlaceEraseAndPaintThePicture) {
    Build(VideoSource());
    ASSERT_EQ(Start(), S_OK);
    driver.pump(); // stage 9's 33114: the client area
    EXPECT_TRUE(SameRect(Destination(), ui::RECT{0, 0, 640, 360}));

    // WM_SIZE carries the width in the low word and the height in the high one, here 300x200. The
    // window itself keeps its size, so the result shows that the destination follows the message
    // and not the client area.
    Send(ui::WM_SIZE, 0, ui::LPARAM((200 << 16) | 300));
    EXPECT_TRUE(SameRect(Destination(), ui::RECT{0, 0, 300, 200}));
    // A minimized window reports 0x0. Taking that over would leave an empty destination.
    Send(ui::WM_SIZE, ui::SIZE_MINIMIZED, 0);
    EXPECT_TRUE(SameRect(Destination(), ui::RECT{0, 0, 300, 200})) << "minimized changes nothing";
    Send(ui::WM_SIZE, 0, ui::LPARAM((360 << 16) | 640));
    EXPECT_TRUE(SameRect(Destination(), ui::RECT{0, 0, 640, 360}));

    // Answering 1 tells the system that the background is dealt with, so nothing is painted over
    // the picture before WM_PAINT.
    EXPECT_EQ(Send(ui::WM_ERASEBKGND), 1);
    // A display change makes the next paint convert the picture again; the
    // message goes on to the window's own handling (answered 0 here).
    EXPECT_EQ(Send(ui::WM_DISPLAYCHANGE, 32, ui::MAKELPARAM(1920, 1080)), 0);

    // Shown: 33114 is posted and places the picture in the client area.
    Send(ui::WM_SIZE, 0, ui::LPARAM((10 << 16) | 10));
    // The 10x10 destination set just before differs from the client area, so it shows whether
    // 33114 ran. A wparam of 0 means the window is being hidden.
    Send(ui::WM_SHOWWINDOW, 0, 0);
    driver.pump();
    EXPECT_TRUE(SameRect(Destination(), ui::RECT{0, 0, 10, 10})) << "hidden: nothing posted";
    // A wparam of 1 means the window is being shown. The placing is posted, so it takes effect
    // only with the pump that follows.
    Send(ui::WM_SHOWWINDOW, 1, 0);
    driver.pump();
    EXPECT_TRUE(SameRect(Destination(), ui::RECT{0, 0, 640, 360}));

    // No picture yet: the renderer paints the client area black.
    ui::InvalidateRect(window, nullptr, 0);
    driver.pump();
    EXPECT_EQ(Pixel(0, 0), 0u);
    EXPECT_EQ(Pixel(639, 359), 0u);
}

TEST_F(RendererTest, WithoutARendererThePaintFillsTheClientAreaBlack) {
    Build(nullptr);
    // The layer's own paint, reached as the canvas would offer it.
    canvas->AddMessage(ui::WM_PAINT);
    // Nothing has been started, so the layer has not joined the canvas by itself. It needs both
    // this registration and the AddMessage above, because the canvas offers only the messages
    // asked for.
    ASSERT_NE(canvas->AddMessageMap(render.get()), 0u);
    ui::InvalidateRect(window, nullptr, 0);
    driver.pump();
    EXPECT_EQ(Pixel(320, 180), 0u);
    EXPECT_EQ(Pixel(639, 0), 0u);
    canvas->RemoveMessageMap(render.get());
}

TEST_F(RendererTest, APictureOf320x240InA640x360CanvasIsLetterboxedWithBlackBars) {
    auto source = MakeObject<PictureSource>();
    Build(ComPtr<IBaseFilter>(source.Get()));
    ASSERT_EQ(Start(), S_OK);
    // The cast holds because the default factory fills the VMR-7 slot with a Vmr7Renderer. It
    // gives access to on_present, which the control interface does not have.
    auto renderer = ComPtr<Vmr7Renderer>(static_cast<Vmr7Renderer*>(render->Vmr7Control().Get()));
    // Atomic, because the renderer calls on_present from the streaming thread while this thread
    // polls the count.
    std::atomic<int> shown{0};
    renderer->on_present = [&](REFERENCE_TIME) { ++shown; };
    auto control = chain->Graph().As<IMediaControl>();
    ASSERT_TRUE(control);
    // Delivers the message that stage 9 posted, so the picture has its place in the client area
    // before the first one arrives.
    driver.pump();
    control->Run();
    // Waits at most 500 * 10 ms = 5 s and pumps on every turn, so messages are handled while the
    // picture is on its way.
    for (int i = 0; i < 500 && shown == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        driver.pump();
    }
    ASSERT_EQ(shown, 1);
    driver.pump();
    driver.snapshot(window);
    // The picture fills (80,0)-(560,360); the bars are black.
    for (int y : {0, 180, 359}) {
        // The height limits the scale: 360 / 240 = 1.5, so the picture is 480 wide with (640 -
        // 480) / 2 = 80 on each side. The right and bottom edges are exclusive: 559 is the last
        // red column and 560 is black again.
        EXPECT_EQ(Pixel(0, y), 0u) << y;
        EXPECT_EQ(Pixel(79, y), 0u) << y;
        EXPECT_EQ(Pixel(560, y), 0u) << y;
        EXPECT_EQ(Pixel(639, y), 0u) << y;
        for (int x : {80, 320, 559}) {
            const uint32_t p = Pixel(x, y);
            // Red in the layer's 0x00RRGGBB pixels, within the converter's rounding.
            EXPECT_GE((p >> 16) & 0xFF, 0xF0u) << x << "," << y << std::hex << " " << p;
            EXPECT_LE((p >> 8) & 0xFF, 0x10u) << x << "," << y << std::hex << " " << p;
            EXPECT_LE(p & 0xFF, 0x10u) << x << "," << y << std::hex << " " << p;
        }
    }
    // Ends the streaming while the local counter that on_present refers to still exists.
    control->Stop();
}

TEST(Letterbox, KeepsTheShapeCentredInTheDestination) {
    struct Case {
        ui::RECT destination;
        // ax and ay give the shape the picture is shown in; with 0 the shape is w:h. So 720x576
        // marked 16:9 fills a 640x360 destination, while 1920x1080 in 640x480 becomes 360 high
        // with 60 above and below. An empty destination or a zero width gives an empty rectangle.
        long w, h, ax, ay;
        ui::RECT expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 640, 360}, 320, 240, 0, 0, {80, 0, 560, 360}},
        {{0, 0, 640, 480}, 1920, 1080, 0, 0, {0, 60, 640, 420}},
        {{0, 0, 640, 360}, 720, 576, 16, 9, {0, 0, 640, 360}},
        {{10, 20, 330, 260}, 320, 240, 0, 0, {10, 20, 330, 260}},
        {{0, 0, 0, 360}, 320, 240, 0, 0, {0, 0, 0, 0}},
        {{0, 0, 640, 360}, 0, 240, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const ui::RECT r = LetterboxRect(c.destination, c.w, c.h, c.ax, c.ay);
        EXPECT_TRUE(SameRect(r, c.expected)) << c.w << "x" << c.h << " → " << r.left << "," << r.top << "," << r.right
                                             << "," << r.bottom;
    }
}

} // namespace

namespace {

TEST_F(RendererTest, MakePlayerStacksTheCommonTheRendererAndThePluginsLayerAndNoOther) {
    auto player = zu::video::MakePlayer(canvas, zu::video::DsPlayerZuParts{});
    ASSERT_TRUE(player);
    // The cast gives null for any other type, so each step down the chain checks both the order
    // and the kind of the layer.
    auto render_layer = std::dynamic_pointer_cast<DsPlayerRenderVideo>(player->Next());
    ASSERT_TRUE(render_layer) << "the renderer layer sits right under the plug-in's";
    auto common = std::dynamic_pointer_cast<DsPlayerCommon>(render_layer->Next());
    ASSERT_TRUE(common);
    EXPECT_FALSE(common->Next());
    // The host is handed out as a weak pointer to the base type, so the canvas is converted to
    // that type for the comparison.
    EXPECT_EQ(common->GetHost().lock(), std::shared_ptr<graph::DsFrameMessageMap>(canvas));
    EXPECT_EQ(player->GetHost().lock(), std::shared_ptr<graph::DsFrameMessageMap>(canvas));
    // Each call makes a chain of its own.
    auto second = zu::video::MakePlayer(canvas, zu::video::DsPlayerZuParts{});
    EXPECT_NE(second->Next(), player->Next());
}

// A handler that records what reaches it and runs a step inside a message.
class Handler final : public DsMessageMap {
public:
    // The message is recorded before the inner step runs, so it counts even if that step removes
    // handlers. The result is written whether or not the message is handled; the test with two
    // handlers shows that the answer of the one that handled it is returned.
    bool ProcessWindowMessage(uintptr_t, uint32_t message, uintptr_t, intptr_t, intptr_t& result) override {
        seen.push_back(message);
        if (inside) inside();
        result = answer;
        return handles;
    }
    std::vector<uint32_t> seen;
    std::function<void()> inside;
    bool handles = false;
    intptr_t answer = 0;
};

// From the range kept for applications, so only the tests' own Send calls produce it and the
// counts are exact.
constexpr ui::UINT kProbe = ui::WM_APP + 17;

TEST_F(RendererTest, TheCanvasOffersOnlyWantedMessagesInOrderUntilOneIsHandled) {
    Handler first, second;
    // A registration answers with the window as an integer, and 0 stands for a refusal.
    ASSERT_EQ(canvas->AddMessageMap(&first), reinterpret_cast<uintptr_t>(window));
    EXPECT_EQ(canvas->AddMessageMap(&first), 0u) << "twice gives null";
    ASSERT_NE(canvas->AddMessageMap(&second), 0u);
    Send(kProbe);
    EXPECT_TRUE(first.seen.empty()) << "not asked for";
    canvas->AddMessage(kProbe);
    second.handles = true;
    second.answer = 42;
    // The first handler sees the message but declines it, so the canvas goes on to the second and
    // returns its answer.
    EXPECT_EQ(Send(kProbe), 42);
    first.handles = true;
    first.answer = 7;
    EXPECT_EQ(Send(kProbe), 7);
    // The first handler saw both sends made after AddMessage, the second only the one the first
    // let pass.
    EXPECT_EQ(first.seen.size(), 2u);
    EXPECT_EQ(second.seen.size(), 1u) << "the first handler took it";
    // The canvas works with raw pointers to these locals, so they are removed before they go out
    // of scope.
    canvas->RemoveMessageMap(&first);
    canvas->RemoveMessageMap(&second);
}

TEST_F(RendererTest, AHandlerRemovedDuringDispatchIsSkippedAndOneMayRegisterFromInside) {
    Handler first, second, third;
    canvas->AddMessage(kProbe);
    canvas->AddMessageMap(&first);
    canvas->AddMessageMap(&second);
    uintptr_t registered = 0;
    // Changes the handler list in the middle of a dispatch. A handler removed meanwhile must not
    // be called, as it may already be destroyed; one added meanwhile has to wait for the next
    // message.
    first.inside = [&] {
        canvas->RemoveMessageMap(&second);
        registered = canvas->AddMessageMap(&third);
    };
    Send(kProbe);
    EXPECT_TRUE(second.seen.empty()) << "removed meanwhile";
    EXPECT_EQ(registered, reinterpret_cast<uintptr_t>(window));
    EXPECT_TRUE(third.seen.empty()) << "dispatch runs on the list it started with";
    // Cleared so that the second send does not try to remove and register again.
    first.inside = nullptr;
    Send(kProbe);
    EXPECT_EQ(third.seen.size(), 1u);
    canvas->RemoveMessageMap(&first);
    canvas->RemoveMessageMap(&third);
}

TEST_F(RendererTest, DestroyingTheCanvasWindowMakesTheMapForgetIt) {
    Handler handler;
    canvas->AddMessage(ui::WM_DESTROY);
    canvas->AddMessageMap(&handler);
    ui::DestroyWindow(window);
    // The handler still gets WM_DESTROY; only after that does the canvas drop the window.
    EXPECT_EQ(handler.seen, std::vector<uint32_t>{ui::WM_DESTROY});
    EXPECT_EQ(canvas->Window(), nullptr);
    Handler later;
    EXPECT_EQ(canvas->AddMessageMap(&later), 0u);
    // Removal has to work without a window too. The later handler was refused, so it has nothing
    // to take back.
    canvas->RemoveMessageMap(&handler);
}

// A clock the test moves by hand.
class HandClock final : public RefCounted<HandClock, IReferenceClock> {
public:
    HRESULT GetTime(REFERENCE_TIME* time) override {
        *time = now.load();
        return S_OK;
    }
    // Atomic, because the test moves the time while the streaming side reads it.
    std::atomic<REFERENCE_TIME> now{0};
};

TEST_F(RendererTest, ThePictureWaitsForItsTimeOnTheClockAndAPauseShowsOneAndHoldsIt) {
    auto source = MakeObject<PictureSource>();
    source->frame_count = 10;
    Build(ComPtr<IBaseFilter>(source.Get()));
    ASSERT_EQ(Start(), S_OK);
    auto* renderer = static_cast<Vmr7Renderer*>(render->Vmr7Control().Get());
    std::mutex lock;
    std::vector<REFERENCE_TIME> shown;
    // Called on the streaming thread, so the list is guarded by the lock here and in count.
    renderer->on_present = [&](REFERENCE_TIME t) {
        std::lock_guard g(lock);
        shown.push_back(t);
    };
    auto count = [&] {
        std::lock_guard g(lock);
        return shown.size();
    };
    auto clock = MakeObject<HandClock>();
    // Starts at 100 s and not at 0, so the test would fail if the pictures' times were compared
    // with the clock itself and not with the time since Run.
    clock->now = 1'000'000'000;
    auto graph = chain->Graph();
    // Set while the graph is still stopped, before Pause brings the first picture to the renderer.
    ASSERT_EQ(graph.As<IMediaFilter>()->SetSyncSource(clock.Get()), S_OK);
    auto control = graph.As<IMediaControl>();
    auto events = graph.As<IMediaEventEx>();

    // Paused: the first picture is shown, completes the pause and is held.
    control->Pause();
    FilterState state;
    // Pausing completes only when a picture has reached the renderer, so this waits for it, at
    // most 60 s.
    EXPECT_EQ(control->GetState(60000, &state), S_OK);
    EXPECT_EQ(count(), 1u);
    long code = 0;
    LONG_PTR p1, p2;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_PAUSED);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count(), 1u) << "held while paused";

    // Running: the picture at 40 ms waits until the clock is 40 ms on.
    control->Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count(), 1u) << "the clock stands still";
    clock->now += 400000;
    // Polls for up to 10,000 * 2 ms = 20 s but leaves as soon as the picture shows, so a slow
    // machine does not fail the test.
    for (int i = 0; i < 10000 && count() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(count(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count(), 2u) << "the third is not due yet";
    // One frame on: the third shows.
    clock->now += 400000;
    for (int i = 0; i < 10000 && count() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(count(), 3u);
    // Three frames on at once: the pictures whose time passed meanwhile are
    // dropped, the one due now shows.
    clock->now += 3 * 400000;
    // The stream time is now 800,000 + 1,200,000 = 2,000,000. The pictures that start at 1,200,000
    // and 1,600,000 have ended by then, so the one at 2,000,000 is the fourth shown.
    for (int i = 0; i < 10000 && count() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Leaves time for a picture too many to appear before the whole list is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard g(lock);
        EXPECT_EQ(shown, (std::vector<REFERENCE_TIME>{0, 400000, 800000, 2000000}));
    }
    // Stop lets the waiting thread go.
    EXPECT_EQ(control->Stop(), S_OK);
}

TEST_F(RendererTest, AStreamThatEndsBeforeAPictureCompletesThePauseWithItsEventQueued) {
    auto source = MakeObject<PictureSource>();
    // The first FillBuffer already answers S_FALSE, so the renderer gets the end of the stream and
    // no picture at all. If only a picture could complete the pause, GetState below would run into
    // its timeout.
    source->frame_count = 0;
    Build(ComPtr<IBaseFilter>(source.Get()));
    ASSERT_EQ(Start(), S_OK);
    auto graph = chain->Graph();
    auto control = graph.As<IMediaControl>();
    auto events = graph.As<IMediaEventEx>();
    control->Pause();
    FilterState state;
    ASSERT_EQ(control->GetState(60000, &state), S_OK);
    // Whoever waited for the pause finds the end of the stream reported.
    long code = 0;
    LONG_PTR p1, p2;
    // A timeout of 0 does not wait, so the event has to be in the queue by the time GetState
    // returns.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(control->Stop(), S_OK);
}

} // namespace
