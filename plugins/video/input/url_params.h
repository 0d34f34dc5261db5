// The plug-in's own query parameters of item URLs. "tlynz_" keys are
// instructions to the inputs and the analysis (only their presence counts);
// "tlyn_" + a metadata field name carries an overridden value of the item.
// ParamHide keeps the instruction keys out of the log.
//
// Threads: the functions are pure; ParamHide runs on the main thread at
// start-up.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sdk/metadb/file_info.h"
#include "sdk/service/component.h"

namespace zu::input {

inline constexpr const char* kFromRedirect = "tlynz_from_redirect";
inline constexpr const char* kFromPlaylistLoader = "tlynz_from_playlist_loader";
inline constexpr const char* kAnalyzeUnsupported = "tlynz_analyze_unsupported";
inline constexpr const char* kSkipAnalysis = "tlynz_skip_analysis";
inline constexpr const char* kL2cak = "tlynz_l2cak";

using ParamList = std::vector<std::pair<std::string, std::string>>;

// For every metadata field with a value, in the record's order: ("tlyn_" +
// the field name, its first value). Texts are plain (not encoded).
ParamList MetaToTlynParams(const file_info& info);

// The pairs as query text, key and value each percent-encoded, so that no
// value can add a parameter of its own.
std::string ComposeParams(const ParamList& params);

// At stage 10: the log erases the instruction keys (with and without a
// leading "&") from every line. "tlynz_skip_analysis" stays visible.
class ParamHide : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override;
};

} // namespace zu::input
