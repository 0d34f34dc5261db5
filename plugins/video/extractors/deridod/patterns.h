// The watch page's regular expressions (Perl syntax, case ignored), each
// compiled once on its first use and shared by all threads.
#pragma once

#include <boost/regex.hpp>
#include <string>

namespace task::extractor::deridod_page {

const boost::regex& CompiledPattern(const std::string& pattern);

} // namespace task::extractor::deridod_page
