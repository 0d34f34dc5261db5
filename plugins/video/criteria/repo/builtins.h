// The built-in repositories: the read-only "has" and "view", and the stored
// "Autosubs", "Lyrics3", "Video Quality" and "Audio Quality" whose default
// lists are built here. Start-up: "has" and "view" at stage 10, the stored
// ones at stage 30 (their defaults set, then registered).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plugins/video/criteria/repo/store.h"

namespace cr::repo {

using Built = std::vector<std::pair<std::string, CriteriaPtr>>;

Built MakeHasList();
Built MakeViewList();
Built MakeAutosubsList();
Built MakeLyricsList();
// The presets of a quality repository; repo names the repository whose
// "Best" each preset includes.
Built MakeVideoQualityList(const std::string& repo);
Built MakeAudioQualityList(const std::string& repo);

extern StoredRepo autosubs_repo;
extern StoredRepo lyrics_repo;
extern StoredRepo video_quality_repo;
extern StoredRepo audio_quality_repo;

} // namespace cr::repo
