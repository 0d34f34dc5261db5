#!/usr/bin/env python3
"""store_extractor_path.py CFG PROGRAM: writes the video plug-in's extractor
program path, a setting without a key of its own, into the plug-in's
component file CFG (the player must not be running), keeping every other
record and the file's checksum right."""
import sys

from store_video_record import store

store(sys.argv[1], "09FAEF6D-DEAF-4982-98B0-0AA672B86BE3", sys.argv[2].encode())
