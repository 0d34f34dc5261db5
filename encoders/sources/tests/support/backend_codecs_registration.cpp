// The tests read AAC, MPEG audio and ALAC inputs with vaxe64's codec set.
#include "encoders/sinks/codec/backend_codecs.h"

namespace {
const bool registered = (useBackEndCodecs(), true);
} // namespace
