// The prompt that edits one search text before playlist entries are
// replaced by search items: one line, OK only while the trimmed text is not
// empty, a help button, resizable in width only, its width remembered.
// Main thread; modal.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/core/types.h"

namespace ss {

inline constexpr int kQueryDialog = 215;
inline constexpr int kQueryEdit = 2601;
inline constexpr int kQueryLabel = 2602;

// The page the help button opens.
std::string SearchReplacementHelpUrl();

// The edited text, trimmed of ASCII blanks; none on Cancel.
std::optional<std::string> SearchQueryDialog(ui::HWND owner, const std::string& query);

} // namespace ss
