// vaxe64: the AAC and ALAC encoder.
#include "encoders/frontend/run_main.h"

namespace {
const ProgramProfile& vaxeProfile() {
    static const ProgramProfile profile{vaxeCommandLine(), {}, {}, {}, {}, {}};
    return profile;
}
} // namespace

int main(int argc, char** argv) {
    return wideEntry(argc, argv, vaxeProfile());
}
