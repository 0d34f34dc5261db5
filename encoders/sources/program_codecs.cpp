// The program's codec record.
#include "encoders/sources/program_codecs.h"

ProgramCodecs& programCodecs() {
    static ProgramCodecs codecs;
    return codecs;
}
