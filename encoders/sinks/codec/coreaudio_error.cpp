// The status check of codec calls, apart from the converters so that code
// which only reports codec errors does not bring the back end in.
#include "encoders/sinks/codec/audio_converter.h"

#include "encoders/sources/stream_format.h"

void checkCoreAudio(OSStatus status, const char* call) {
    if (status) throw CoreAudioException(formatCoreAudioError(status, call), status);
}
