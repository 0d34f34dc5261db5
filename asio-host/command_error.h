// The failure of one host command: its message goes back to the component
// in the failed reply.
#pragma once

#include <stdexcept>

namespace asiohost {

class command_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace asiohost
