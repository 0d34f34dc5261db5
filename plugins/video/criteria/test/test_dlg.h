// The criteria test window: the criterion being edited, tried at once on a
// chosen test set (the candidates of an analysed item), the candidates
// listed best first with a check mark on each one the criterion accepts.
// Its context menu shows the traces of a match or a comparison and the
// candidates' properties. Main thread (the thread that made it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/repo/repo.h"

namespace cr {

inline constexpr int kTestSets = 11208;
inline constexpr int kTestList = 11209;
inline constexpr unsigned kTestCmdMatch = 11284;
inline constexpr unsigned kTestCmdCompare = 11285;
inline constexpr unsigned kTestCmdProperties = 11287;
inline constexpr unsigned kTestCmdPseudoTable = 11296;

// A test window over the entries, each line written by description; the
// empty message is shown in place of the window when there are no entries.
std::shared_ptr<Test> MakeTestDlg(std::vector<TestEntry> entries,
                                  std::shared_ptr<mdesc::Description> description, std::string empty_message);

// Whether the candidate list is written as a table in a fixed-pitch font.
bool PseudoTable();

} // namespace cr
