// The tests run the ALAC job and readers with ulmecor64's codec set.
#include "encoders/alac/alac_codecs.h"

namespace {
const bool registered = (useOwnALACCodec(), true);
} // namespace
