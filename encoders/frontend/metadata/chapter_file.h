// Chapter files of --chapter: "hh:mm:ss.sss Title" lines, or pairs of
// "ChapterNN=hh:mm:ss.sss" and "ChapterNNNAME=Title" lines. Pure functions;
// any thread.
#pragma once

#include "encoders/sources/source.h"

#include <string>
#include <vector>

// (title, start in seconds) in file order, the first at 0 and the starts
// strictly increasing. Throws what loadTextFile throws, "Non zero timestamp
// on the first chapter entry is not allowed" and "Chapter timestamps is
// required to be strictly increasing".
std::vector<Chapter> loadChapterFile(const std::string& path, int codePage);

// The chapters of one text, as loadChapterFile reads it.
std::vector<Chapter> parseChapterText(const std::string& text);
