// The start-up registration of the statistics index.
#pragma once

namespace playcount {

// Selects the active mapping and adds its index to the index manager. When
// the manager refuses, the index is removed again and the user is told on
// the main thread; start-up goes on. Throws the service lookup exception
// when there is not exactly one index manager. Start-up stage 10, main
// thread.
void init_my_index();

} // namespace playcount
