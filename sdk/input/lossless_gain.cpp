#include "sdk/input/lossless_gain.h"

float gain_step_layer2() {
    // Held as a float once, so that a scaler and the steps it is handed
    // compare equal bit for bit.
    static const float step = static_cast<float>(20.0 / (3.0 * std::log2(10.0)));
    return step;
}
