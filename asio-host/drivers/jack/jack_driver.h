// The built-in driver that plays through a JACK server.
//
// It connects as a client named "asiohost32" to the server JACK would pick
// by itself (JACK_DEFAULT_SERVER, else the default one) and never starts a
// server. Its output channels are the server's physical playback ports, in
// the server's order, each of type Float32LSB and named after the port. The
// only sample rate is the server's, and the only buffer size its period.
// createBuffers registers one output port per requested channel and connects
// it to the matching playback port; each process cycle of the server then
// asks the host to fill one buffer half and copies that half to the ports.
#pragma once

#include "asio-host/driver.h"

namespace asiohost {

inline constexpr const char* jackDriverClsid = "{5E1A7C2B-3F54-4B8E-9C1D-6A0F2B7E4D31}";

// A new instance; init connects to the server.
asio::driver* createJackDriver();

} // namespace asiohost
