/*
 * Keeps one running total of seconds behind a mutex, read from the config store on first use and
 * cached from then on. Adding changes only the cached number, so the store sees it once the save
 * function runs, while a reset changes both at once.
 */
#include "player/playback/engine/total_time_played.h"

#include <cmath>
#include <mutex>

#include "sdk/config/config_store.h"

namespace tlyn {

namespace {

constexpr const char* total_key = "core.totalTimePlayed";

struct total_state {
    std::mutex lock;
    bool loaded = false;
    double value = 0;
};

total_state& state() {
    static total_state s;
    return s;
}

// std::isnormal already rules out zero, subnormals, NaN and infinity; the comparison drops
// negatives.
bool positive_normal(double x) {
    return std::isnormal(x) && x > 0;
}

// Lock held.
double& loaded_value(total_state& s) {
    if (!s.loaded) {
        s.value = configStore::get()->getConfigFloat(total_key, 0.0);
        s.loaded = true;
    }
    return s.value;
}

} // namespace

double total_time_played() {
    total_state& s = state();
    std::lock_guard hold(s.lock);
    return loaded_value(s);
}

void total_time_played_add(double seconds) {
    if (!positive_normal(seconds) || seconds >= 3600) return;
    total_state& s = state();
    std::lock_guard hold(s.lock);
    double& total = loaded_value(s);
    // A stored NaN or negative total is replaced here: adding 5 to it gives 5.
    total = seconds + (positive_normal(total) ? total : 0.0);
}

void total_time_played_save() {
    const double total = total_time_played();
    configStore::get()->setConfigFloat(total_key, total);
}

void total_time_played_reset() {
    total_state& s = state();
    std::lock_guard hold(s.lock);
    configStore::get()->deleteConfigFloat(total_key);
    s.value = 0;
    // Marked as loaded so that the next use keeps this 0 and does not read the store.
    s.loaded = true;
}

void total_time_played_reload() {
    total_state& s = state();
    std::lock_guard hold(s.lock);
    s.loaded = false;
    s.value = 0;
}

} // namespace tlyn
