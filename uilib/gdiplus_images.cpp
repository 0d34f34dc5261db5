// The GDI+ wrappers of gdiplus_images.h.
#include "uilib/gdiplus_images.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "foundation/zcl/exceptions.h"

using namespace ui;
using namespace ui::Gdiplus;

std::string gdiplus_error_text(int status) {
    return "Gdiplus error (" + std::to_string(status) + ")";
}

void gdiplus_check(Status status) {
    if (status == Ok) return;
    if (status == InvalidParameter) throw zcl::exception_invalid_params();
    throw std::runtime_error(gdiplus_error_text(status));
}

namespace {

std::mutex g_startup_lock; // guards g_started and the start-up call
bool g_started = false;

} // namespace

void gdiplus_startup() {
    std::lock_guard<std::mutex> guard(g_startup_lock);
    // A failed start throws from gdiplus_check before g_started is set, and the guard releases the
    // lock on the way out; that is what lets the next call try again.
    if (g_started) return;
    GdiplusStartupInput input;
    uintptr_t token = 0;
    gdiplus_check(GdiplusStartup(&token, &input, nullptr));
    // The token stays valid for the life of the process.
    g_started = true;
}

std::unique_ptr<Image> gdiplus_load_image(const void* bytes, std::size_t size) {
    if (size > UINT32_MAX) throw zcl::exception_overflow();
    // The pointer owns the image before its status is checked, so a failed decode frees it when
    // the check throws.
    std::unique_ptr<Image> image(Image::FromBytes(static_cast<const BYTE*>(bytes), size, TRUE));
    gdiplus_check(image->GetLastStatus());
    return image;
}

std::unique_ptr<Bitmap> gdiplus_resize(Image* source, int width, int height, PixelFormat format) {
    auto bitmap = std::make_unique<Bitmap>(width, height, format);
    gdiplus_check(bitmap->GetLastStatus());
    std::unique_ptr<Graphics> g(Graphics::FromImage(bitmap.get()));
    gdiplus_check(g->GetLastStatus());
    gdiplus_check(g->SetInterpolationMode(InterpolationModeHighQuality));
    // Clearing comes before drawing because transparent parts of the source let the background
    // show through. DrawImage then fits the source to exactly width by height: 400 by 300 drawn
    // into 100 by 100 loses its proportions.
    gdiplus_check(g->Clear(Color(0, 0, 0, 0)));
    gdiplus_check(g->DrawImage(source, 0, 0, width, height));
    return bitmap;
}

std::unique_ptr<gdiplus_encoder_parameters> gdiplus_parameters_for(const char* mime_type, int quality) {
    auto p = std::make_unique<gdiplus_encoder_parameters>();
    if (mime_type && std::strcmp(mime_type, "image/jpeg") == 0) {
        p->quality = quality;
        p->parameters.Count = 1;
        EncoderParameter& e = p->parameters.Parameter[0];
        e.Guid = EncoderQuality;
        e.Type = EncoderParameterValueTypeLong;
        e.NumberOfValues = 1;
        // Points into the heap object itself, so moving the unique_ptr keeps it valid, whereas a
        // copy of the struct would still point to the first one's quality.
        e.Value = &p->quality;
    }
    return p;
}

void gdiplus_save(Image* bitmap, const char* path, const char* mime_type, int quality) {
    if (!bitmap || bitmap->GetType() != ImageTypeBitmap) throw std::runtime_error("Bitmap expected");
    UINT count = 0, size = 0;
    const CLSID* encoder = nullptr;
    std::vector<ImageCodecInfo> encoders;
    // A failure to list the encoders is not reported by its status; encoder stays null and the
    // call ends in "Encoder not found".
    if (GetImageEncodersSize(&count, &size) == Ok && count > 0) {
        encoders.resize(count);
        if (GetImageEncoders(count, size, encoders.data()) == Ok) {
            for (const ImageCodecInfo& info : encoders) {
                if (mime_type && info.MimeType && std::strcmp(info.MimeType, mime_type) == 0) {
                    // Points into the encoders vector, which therefore has to stay alive and
                    // unchanged until Save has returned.
                    encoder = &info.Clsid;
                    break;
                }
            }
        }
    }
    if (!encoder) throw std::runtime_error("Encoder not found");
    const auto parameters = gdiplus_parameters_for(mime_type, quality);
    // With a count of 0 Save gets a null pointer instead of an empty list, so for "image/png" the
    // quality has no effect.
    gdiplus_check(
        bitmap->Save(path, encoder, parameters->parameters.Count ? &parameters->parameters : nullptr));
}
