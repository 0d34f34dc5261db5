// Input expansion: each input name becomes one entry, opened by the input
// factory.
#include "encoders/frontend/input_factory.h"
#include "encoders/frontend/run_main.h"

void expandInput(const std::string& name, const Options&, const ProgramProfile&,
                 std::vector<InputEntry>& entries) {
    entries.push_back(InputEntry{name, InputSourceFactory::instance().openInputSource(name, nullptr)});
}
