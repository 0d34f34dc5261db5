// Stored repository variables kept in the player's configuration store: a
// blob under "cfg_var." and the variable's GUID, read at start-up stage 10
// and written again after every change.
#pragma once

#include <vector>

#include "plugins/video/criteria/repo/repo.h"

namespace cr::repo {

// A stored repository variable with an empty list as value and default.
// Built at load time; it lives until the process ends.
class StoredRepo : public cfgex_repo {
public:
    explicit StoredRepo(const GUID& guid);
};

// Every stored repository variable of the plug-in, in construction order.
const std::vector<StoredRepo*>& StoredRepos();

// The variable's blob from the configuration store, through the variable's
// read wrapper (a bad blob is logged, the variable reset and the error
// passed on). No blob leaves the variable as it is.
void LoadFromConfigStore(cfgex_repo& repo);
// Writes the variable's stored form to the configuration store.
void SaveToConfigStore(cfgex_repo& repo);

} // namespace cr::repo
