// A run-once guard over two byte flags, for initialisation that may be
// attempted from several threads.
#pragma once

#include <cstdint>
#include <functional>

namespace zcl {

// Until done is set: the caller that turns busy from 0 to 1 calls fn and then
// sets done; the others sleep 1 ms and look again. When fn throws, busy goes
// back to 0 (a later caller tries again) and the exception passes on. An empty
// fn throws std::bad_function_call. fn is destroyed before returning in every
// case. The flags are plain bytes, read and written atomically; both start 0.
void run_once_spin(uint8_t& done, uint8_t& busy, std::function<void()> fn);

} // namespace zcl
