// The files named by --chapter, --lyrics, --tag-from-file and --artwork,
// read once before the first job into the options record, so that every
// job carries the same chapters, tag values and pictures. Main thread.
#pragma once

#include "encoders/frontend/options.h"

// Fills opts.chapter_entries, replaces opts.tags entries with the contents
// of opts.tag_files and loads opts.artwork_images (resized with
// --artwork-size). Never throws: a file that cannot be used prints
// "WARNING: <error>" and contributes nothing.
void loadMetadataFiles(Options& opts);
