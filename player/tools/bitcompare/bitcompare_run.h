// The bit-compare run: the pair loop over a host, the counters and the
// report (a short summary, then the details of the pairs).
//
// Threads: everything runs on the tool's worker thread.
#pragma once

#include <functional>
#include <string>

#include "player/tools/bitcompare/pair_compare.h"

namespace tamberlyne_io {
class abort_callback;
}

namespace bitcompare {

// Receives the whole report in one call.
using report_output = std::function<void(const char* text, std::size_t length)>;

// Compares every pair and writes the report; true only when every pair was
// identical and no decoder reported problems. Stops before the next pair once
// the thread's abort object is set; the report then says so.
bool bitcompare_driver(bitcompare_host& host, std::string& report);

// The entry of the tool's job: runs the driver with abort installed as the
// thread's abort object and hands the report to output. Throws
// exception_aborted when abort is set before the run or by its end (the
// report has been handed over by then); a location the host cannot read
// comes out as exception_io_data.
bool bitcompare_run(bitcompare_host& host, const report_output& output, tamberlyne_io::abort_callback& abort);

} // namespace bitcompare
