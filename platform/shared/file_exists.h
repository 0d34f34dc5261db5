// Whether a file is there, as the shell's checks ask it.
#pragma once

// True when path (UTF-8, a native path) names an existing file that is not a
// folder; symbolic links are followed. Any thread; never throws.
bool uFileExists(const char* path);
