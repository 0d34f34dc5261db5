/*
 * Forwards seeding and drawing to a Mersenne Twister state kept in each object, where seed 0
 * selects the call without a value.
 */
#include "player/core/services/random_generator.h"

void random_generator_impl::seed(uint32_t value) {
    if (value == 0)
        mersenne_twister_seed(m_state);
    else
        mersenne_twister_seed(m_state, value);
}

uint32_t random_generator_impl::draw(uint32_t bound) {
    return mersenne_twister_draw(m_state, bound);
}

namespace {
service_factory_t<random_generator_impl> g_random_generator_factory;
}
