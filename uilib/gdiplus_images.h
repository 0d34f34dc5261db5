// GDI+ images with failures as exceptions: start-up, decoding bytes held in
// memory, high-quality resizing, saving as PNG or JPEG. A failing status 2
// (InvalidParameter) throws zcl::exception_invalid_params; any other failing
// status a std::runtime_error with the text of gdiplus_error_text. An image
// belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ui/gdi/gdiplus.h"

// "Gdiplus error (" + the status in decimal + ")".
std::string gdiplus_error_text(int status);
// Throws for a failing status as described above.
void gdiplus_check(ui::Gdiplus::Status status);
// Starts GDI+ once per process; a failure leaves it to the next call. Any
// thread.
void gdiplus_startup();
// Decodes the bytes (an embedded colour profile applied). The size must fit
// in 32 bits (else zcl::exception_overflow, before anything is read).
std::unique_ptr<ui::Gdiplus::Image> gdiplus_load_image(const void* bytes, std::size_t size);
// A new bitmap of the size and format with the whole source drawn stretched
// into it with high-quality interpolation over transparent black.
std::unique_ptr<ui::Gdiplus::Bitmap>
gdiplus_resize(ui::Gdiplus::Image* source, int width, int height,
               ui::Gdiplus::PixelFormat format = ui::Gdiplus::PixelFormat32bppARGB);
// Saves the bitmap with the encoder whose MIME type is exactly mime_type
// ("image/jpeg" with the quality 0-100). Throws "Bitmap expected" for an
// image that is no bitmap and "Encoder not found" when no encoder matches.
void gdiplus_save(ui::Gdiplus::Image* bitmap, const char* path, const char* mime_type, int quality);

// The parameters gdiplus_save hands the encoder: EncoderQuality for
// "image/jpeg", none (a count of 0) for any other type. The value points
// into the result.
struct gdiplus_encoder_parameters {
    ui::Gdiplus::EncoderParameters parameters;
    ui::LONG quality = 0;
};
std::unique_ptr<gdiplus_encoder_parameters> gdiplus_parameters_for(const char* mime_type, int quality);

// Names other code of the system uses for the same functions.
inline void gdiplus_startup_once() {
    gdiplus_startup();
}
inline std::unique_ptr<ui::Gdiplus::Bitmap>
gdiplus_resize_image(ui::Gdiplus::Image* source, int width, int height, ui::Gdiplus::PixelFormat format) {
    return gdiplus_resize(source, width, height, format);
}
