// Snapshot files: 32-bit BMP, bottom-up, no colour table.
#pragma once
#include <cstdint>

// Writes width x height BGRA pixels (top row first, rows of stride bytes) to
// path, replacing an existing file.  0 when written; 1 when the file cannot
// be created or a write fails, in which case nothing is left behind.
int WriteBmp32(const char *path, const uint8_t *bgra, int width, int height, int stride);
