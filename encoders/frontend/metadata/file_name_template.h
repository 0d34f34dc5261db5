// File names made from tags: "${name}", "${name&text}" and "${name|text}"
// fields in a template, values made safe for file names, and the pieces
// between '/' tidied. Pure functions; any thread.
#pragma once

#include "encoders/sources/source.h"

#include <string>

// The relative path (folders separated by '/', no extension) that template
// describes for tags. A field name is looked up by its canonical tag key;
// track and disc numbers come as two digits at least; a backslash of the
// template separates folders; every piece is stripped of blanks and tabs and
// cut to 250 bytes at a character boundary.
std::string formatFileName(const std::string& fileTemplate, const TagMap& tags);

// text with ':', '/', '\\', '?', '|', '<', '>', '*' and '"' replaced by '_'.
std::string sanitizeFileName(std::string text);
