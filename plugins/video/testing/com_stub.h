// What the class-object stand-ins of the COM binary tests hand out: an
// object answering one interface of their own, with the value the build
// chose, so a test can tell which binary an object came from.
#pragma once

#include "plugins/video/input/graph/com.h"

namespace com_stub {

inline constexpr graph::CLSID kClass{0x6B0E2D1C, 0x3A55, 0x4F7E, {0x9E, 0x21, 0x4C, 0x0D, 0x77, 0x18, 0x5A, 0x01}};

class IStubObject : public graph::IUnknown {
public:
    static constexpr graph::IID iid{0x6B0E2D1C, 0x3A55, 0x4F7E, {0x9E, 0x21, 0x4C, 0x0D, 0x77, 0x18, 0x5A, 0x02}};
    virtual int Value() = 0;
};

} // namespace com_stub
