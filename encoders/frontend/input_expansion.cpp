// Input expansion: each input name becomes one entry, opened by the first
// reader of the program that takes it.
#include "encoders/frontend/run_main.h"

#include "encoders/sources/input_stream.h"

#include <cstdio>
#include <stdexcept>

void expandInput(const std::string& name, const Options&, const ProgramProfile& profile,
                 std::vector<InputEntry>& entries) {
    auto stream = std::make_shared<SeekableInputStream>(name);
    for (const auto& reader : profile.readers) {
        try {
            stream->seek(0, SEEK_SET);
            entries.push_back(InputEntry{name, reader(stream, name)});
            return;
        } catch (const std::exception&) {
            // Not this reader's format: the next one is asked.
        }
    }
    throw std::runtime_error("Not available input file format");
}
