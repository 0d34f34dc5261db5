// The EVR slot's renderer: the drawing thread, its connection, its EGL
// context and the YUV shader.
#include "plugins/video/input/graph/renderers/gl/evr_renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/ui/core/message.h"
#include "platform/ui/core/native_subwindow.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/input/graph/renderers/gl/gl_library.h"
#include "plugins/video/input/graph/renderers/native_surface.h"
#include "plugins/video/input/graph/renderers/shm/drawing_connection.h"
#include "plugins/video/input/graph/renderers/shm/x_libraries.h"

namespace graph {

namespace {

using util::log::Logger;
using util::log::Severity;

// Draws YUV frames with OpenGL ES 2 on a thread that opens its own display connection and owns the
// GL state. SetVideoWindow starts that thread and waits for its word that EGL works before the
// base class hears of the window. New pictures, moves and aspect changes only raise a flag under
// m_draw_lock and wake the thread, which then fetches frame and rectangles through CopyFrame.
// StopDrawing raises the quit flag and joins; the thread takes its GL state down before it closes
// the connection.
constexpr auto kEventPoll = std::chrono::milliseconds(20);
constexpr auto kStartWait = std::chrono::seconds(10);

const char* const kVertexShader = R"(
attribute vec2 position;
attribute vec2 texel;
varying vec2 at;
void main() {
    at = texel;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// BT.601, limited range: Y 16-235, Cb and Cr 16-240 around 128.
const char* const kFragmentShader = R"(
precision mediump float;
varying vec2 at;
uniform sampler2D plane_y;
uniform sampler2D plane_u;
uniform sampler2D plane_v;
void main() {
    float y = 1.16438356 * (texture2D(plane_y, at).r - 0.0627451);
    float u = texture2D(plane_u, at).r - 0.50196078;
    float v = texture2D(plane_v, at).r - 0.50196078;
    gl_FragColor = vec4(clamp(y + 1.59602679 * v, 0.0, 1.0),
                        clamp(y - 0.39176229 * u - 0.81296765 * v, 0.0, 1.0),
                        clamp(y + 2.01723214 * u, 0.0, 1.0), 1.0);
}
)";

// A checked request's failure; false when it succeeded.
bool Failed(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_shm().xcb_request_check(c, cookie);
    std::free(error);
    return error != nullptr;
}

GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = TAM_GL(CreateShader)(kind);
    TAM_GL(ShaderSource)(shader, 1, &source, nullptr);
    TAM_GL(CompileShader)(shader);
    GLint ok = 0;
    TAM_GL(GetShaderiv)(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        TAM_GL(DeleteShader)(shader);
        return 0;
    }
    return shader;
}

// What the drawing thread holds of EGL and GL. Drawing thread only.
struct GlState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint program = 0;
    GLuint textures[3] = {0, 0, 0};

    // A false return leaves what was made so far in the fields for Close to take down. The context
    // becomes current on the calling thread, so Draw and Close must run there too.
    bool Open(Display* x, unsigned long window) {
        // The X11 platform through the client extensions, which EGL 1.4
        // has too; without them (no EGL vendor at all) there is no display.
        const auto has = ::graph::epoxy().epoxy_has_egl_extension;
        if (!has(EGL_NO_DISPLAY, "EGL_EXT_platform_base") || !has(EGL_NO_DISPLAY, "EGL_EXT_platform_x11"))
            return false;
        display = TAM_EGL(GetPlatformDisplayEXT)(EGL_PLATFORM_X11_EXT, x, nullptr);
        if (display == EGL_NO_DISPLAY || !TAM_EGL(Initialize)(display, nullptr, nullptr)) {
            display = EGL_NO_DISPLAY;
            return false;
        }
        if (!TAM_EGL(BindAPI)(EGL_OPENGL_ES_API)) return false;
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint n = 0;
        if (!TAM_EGL(ChooseConfig)(display, wanted, &config, 1, &n) || n < 1) return false;
        // The platform call takes a pointer to the window id, not the id itself.
        EGLNativeWindowType native = window;
        surface = TAM_EGL(CreatePlatformWindowSurfaceEXT)(display, config, &native, nullptr);
        if (surface == EGL_NO_SURFACE) return false;
        const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context = TAM_EGL(CreateContext)(display, config, EGL_NO_CONTEXT, version);
        if (context == EGL_NO_CONTEXT || !TAM_EGL(MakeCurrent)(display, surface, surface, context)) return false;
        const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader), fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
        if (!vs || !fs) return false;
        program = TAM_GL(CreateProgram)();
        TAM_GL(AttachShader)(program, vs);
        TAM_GL(AttachShader)(program, fs);
        // Locations take effect at the link, so they are bound before it; Draw feeds attributes 0
        // and 1 by number.
        TAM_GL(BindAttribLocation)(program, 0, "position");
        TAM_GL(BindAttribLocation)(program, 1, "texel");
        TAM_GL(LinkProgram)(program);
        TAM_GL(DeleteShader)(vs);
        TAM_GL(DeleteShader)(fs);
        GLint linked = 0;
        TAM_GL(GetProgramiv)(program, GL_LINK_STATUS, &linked);
        if (!linked) return false;
        TAM_GL(UseProgram)(program);
        TAM_GL(GenTextures)(3, textures);
        const char* names[3] = {"plane_y", "plane_u", "plane_v"};
        for (int i = 0; i < 3; ++i) {
            TAM_GL(ActiveTexture)(GL_TEXTURE0 + i);
            TAM_GL(BindTexture)(GL_TEXTURE_2D, textures[i]);
            TAM_GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            TAM_GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // ES 2 requires clamping for textures whose sides are not powers of two; with the
            // default repeat they sample as black.
            TAM_GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            TAM_GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // A sampler holds the number of a texture unit, not a texture's name.
            TAM_GL(Uniform1i)(TAM_GL(GetUniformLocation)(program, names[i]), i);
        }
        // Rows carry no padding. At the default alignment of 4, a plane 319 wide would be read
        // with 320 bytes a row and come out slanted.
        TAM_GL(PixelStorei)(GL_UNPACK_ALIGNMENT, 1);
        return true;
    }

    // Works after an Open that stopped at any step, and a second call does nothing because display
    // is emptied at the end.
    void Close() {
        if (display == EGL_NO_DISPLAY) return;
        if (context != EGL_NO_CONTEXT) {
            // A program exists only after the context became current, so these deletions have a
            // context to act on; texture names still zero are ignored.
            if (program) {
                TAM_GL(DeleteTextures)(3, textures);
                TAM_GL(DeleteProgram)(program);
            }
            TAM_EGL(MakeCurrent)(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            TAM_EGL(DestroyContext)(display, context);
        }
        if (surface != EGL_NO_SURFACE) TAM_EGL(DestroySurface)(display, surface);
        TAM_EGL(Terminate)(display);
        TAM_EGL(ReleaseThread)();
        display = EGL_NO_DISPLAY;
    }

    // The picture into place, black round it, in a window of the
    // destination's size.
    void Draw(const filters::VideoFrame& frame, const ui::RECT& place, const ui::RECT& destination) {
        const int height = destination.bottom - destination.top;
        TAM_GL(Viewport)(0, 0, destination.right - destination.left, height);
        TAM_GL(ClearColor)(0, 0, 0, 1);
        TAM_GL(Clear)(GL_COLOR_BUFFER_BIT);
        const int w = place.right - place.left, h = place.bottom - place.top;
        if (w > 0 && h > 0) {
            const uint8_t* planes[3] = {frame.y.data(), frame.u.data(), frame.v.data()};
            for (int i = 0; i < 3; ++i) {
                TAM_GL(ActiveTexture)(GL_TEXTURE0 + i);
                TAM_GL(BindTexture)(GL_TEXTURE_2D, textures[i]);
                const int pw = i ? frame.chromaWidth() : frame.width, ph = i ? frame.chromaHeight() : frame.height;
                // The luminance format puts each byte into the red channel the shader reads.
                // Texture storage is set anew on each draw, so a change of frame size needs no
                // other step.
                TAM_GL(TexImage2D)(GL_TEXTURE_2D, 0, GL_LUMINANCE, pw, ph, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                                   planes[i]);
                // Shown at its own size, each chroma sample covers its 2x2
                // block, as the system's converter has it, and sharp colour
                // edges stay sharp; scaled, the samples are interpolated.
                if (i) {
                    const GLint filter = w == frame.width && h == frame.height ? GL_NEAREST : GL_LINEAR;
                    TAM_GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
                    TAM_GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
                }
            }
            // GL counts rows from the bottom.
            TAM_GL(Viewport)(place.left - destination.left, destination.bottom - place.bottom, w, h);
            // Each corner is x, y, then texel u, v. Texel row 0 is the frame's top line, so v is 0
            // where y is 1, which sets the picture upright.
            static const GLfloat corners[] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
            TAM_GL(VertexAttribPointer)(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), corners);
            TAM_GL(VertexAttribPointer)(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), corners + 2);
            TAM_GL(EnableVertexAttribArray)(0);
            TAM_GL(EnableVertexAttribArray)(1);
            TAM_GL(DrawArrays)(GL_TRIANGLE_STRIP, 0, 4);
        }
        // Reached with an empty place too, so the black clear is still shown.
        TAM_EGL(SwapBuffers)(display, surface);
    }
};

} // namespace

EvrRenderer::EvrRenderer() : Vmr7Renderer(CLSID_EnhancedVideoRenderer, "Enhanced Video Renderer") {}

EvrRenderer::~EvrRenderer() { StopDrawing(); }

// Two VMR-7 interfaces are refused before the base class is asked, so a caller cannot drive this
// filter through them. AddEvr reaches the display control through GetService instead.
HRESULT EvrRenderer::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    GRAPH_ANSWER(IMFGetService)
    if (id == IVMRFilterConfig::iid || id == IVMRWindowlessControl::iid) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return Vmr7Renderer::QueryInterface(id, out);
}

HRESULT EvrRenderer::GetService(const GUID& service, REFIID id, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (service != MR_VIDEO_RENDER_SERVICE || id != IMFVideoDisplayControl::iid) return E_NOINTERFACE;
    *object = static_cast<IMFVideoDisplayControl*>(this);
    AddRef();
    return S_OK;
}

HRESULT EvrRenderer::SetVideoWindow(ui::HWND window) {
    // No window: the drawing stops before the window it drew on goes, so
    // that nothing is drawn into an X window that is being destroyed.
    if (!window) {
        StopDrawing();
        return S_OK;
    }
    // A running or not yet joined thread blocks a second window; pass null first to end it.
    if (!window || !ui::IsWindow(window) || m_drawer.joinable()) return E_FAIL;
    // These are loaded at run time, so one may be absent; the failure makes AddEvr give up and
    // Stage8 try the next slot.
    if (!epoxy().library.loaded() || !xlib().library.loaded() || !xlib_xcb().library.loaded() ||
        !xcb_shm().library.loaded())
        return E_FAIL;
    // Asks the host window for its native surface; the answer is an X window id, or zero for none.
    // The same message with 0 gives it back on failure.
    const auto surface = static_cast<unsigned long>(ui::SendMessage(window, NativeSurfaceMessage(), 1, 0));
    if (!surface) return E_FAIL;
    const std::string display = ui::native_display_name();
    bool drawing = false;
    if (!display.empty()) {
        {
            std::lock_guard g(m_draw_lock);
            m_started = 0;
            // An earlier StopDrawing leaves this true, and the new thread would quit at once.
            m_quit = false;
        }
        m_drawer = std::thread([this, display, surface] { Draw(display, surface); });
        std::unique_lock g(m_draw_lock);
        // Three outcomes: 1 is ready, -1 is failed, and 0 after the wait counts as failed too.
        m_draw_wake.wait_for(g, kStartWait, [&] { return m_started != 0; });
        drawing = m_started == 1;
    }
    if (!drawing) {
        // Needed even when the thread has ended by itself: unjoined, it would block the next
        // window. The lock above is out of scope by now, as StopDrawing takes it.
        StopDrawing();
        ui::SendMessage(window, NativeSurfaceMessage(), 0, 0);
        return E_FAIL;
    }
    return Vmr7Renderer::SetVideoClippingWindow(window);
}

HRESULT EvrRenderer::SetAspectRatioMode(uint32_t mode) {
    const HRESULT hr = Vmr7Renderer::SetAspectRatioMode(mode);
    if (SUCCEEDED(hr)) Redraw();
    return hr;
}

HRESULT EvrRenderer::SetVideoPosition(const ui::RECT* destination) {
    const HRESULT hr = Vmr7Renderer::SetVideoPosition(nullptr, destination);
    if (SUCCEEDED(hr)) Redraw();
    return hr;
}

void EvrRenderer::PictureReady(ui::HWND) { Redraw(); }

void EvrRenderer::Redraw() {
    {
        std::lock_guard g(m_draw_lock);
        // A flag, not a count: requests made during one draw merge into a single further one.
        m_draw_due = true;
    }
    m_draw_wake.notify_all();
}

void EvrRenderer::StopDrawing() {
    {
        std::lock_guard g(m_draw_lock);
        m_quit = true;
    }
    m_draw_wake.notify_all();
    if (m_drawer.joinable()) m_drawer.join();
}

void EvrRenderer::Draw(std::string display, unsigned long surface) {
    auto started = [&](int how) {
        {
            std::lock_guard g(m_draw_lock);
            m_started = how;
        }
        m_draw_wake.notify_all();
    };
    DrawingConnection connection("EVR", display);
    if (!connection.open()) return started(-1);
    const auto& x = xcb_shm();
    // X keeps an event mask per client, so asking for exposures here leaves the window's owner
    // undisturbed.
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE;
    bool usable =
        !Failed(connection.xcb(),
                x.xcb_change_window_attributes_checked(connection.xcb(), static_cast<xcb_window_t>(surface),
                                                       XCB_CW_EVENT_MASK, &events));
    GlState gl;
    if (usable) usable = gl.Open(connection.xlib(), surface);
    if (!usable) {
        gl.Close();
        connection.Close();
        return started(-1);
    }
    started(1);
    std::shared_ptr<const filters::VideoFrame> frame;
    for (;;) {
        bool due = false;
        {
            std::unique_lock g(m_draw_lock);
            // Exposures arrive on the connection and do not signal m_draw_wake, so the wait ends
            // after 20 ms at the latest to poll for them.
            m_draw_wake.wait_for(g, kEventPoll, [&] { return m_draw_due || m_quit; });
            if (m_quit) break;
            due = m_draw_due;
            // Cleared before the drawing, so a request that comes during it is kept for the next
            // pass.
            m_draw_due = false;
        }
        xcb_connection_t* const c = connection.xcb();
        while (xcb_generic_event_t* e = x.xcb_poll_for_event(c)) {
            // The mask drops the bit that marks events made by SendEvent.
            if ((e->response_type & 0x7F) == XCB_EXPOSE) due = true;
            std::free(e);
        }
        if (x.xcb_connection_has_error(c)) {
            Logger(Severity::error) << "video: EVR renderer: the display connection broke";
            break;
        }
        ui::RECT place{}, destination{};
        if (!due || !CopyFrame(&frame, &place, &destination)) continue;
        if (destination.right <= destination.left || destination.bottom <= destination.top) continue;
        gl.Draw(*frame, place, destination);
        // Runs on the drawing thread, so the callback must not end the drawing: StopDrawing would
        // join its own thread.
        if (on_drawn) on_drawn();
    }
    // EGL works over this connection, so it is taken down first.
    gl.Close();
    connection.Close();
}

ComPtr<IBaseFilter> CreateEvrRenderer() {
    return ComPtr<IBaseFilter>::Attach(static_cast<BaseFilter*>(new EvrRenderer()));
}

} // namespace graph
