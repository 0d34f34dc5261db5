// A stand-in library of the media decoding set for the binding's tests: it
// exports every entry point of the codec library, each answering the version
// STUB_VERSION; a build can hide one name by defining it to another.
#include "plugins/video/inet/media/ff_entry_points.h"

#define TAM_STUB_ENTRY(name)                                                                                 \
    extern "C" __attribute__((visibility("default"))) unsigned name() {                                      \
        return STUB_VERSION;                                                                                 \
    }
TAM_FF_AVCODEC(TAM_STUB_ENTRY)
