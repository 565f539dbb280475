// Joining the batches of a learned matrix file into one batch.
#pragma once

#include <string>

#include "progress.h"
#include "status.h"

namespace vesko {

inline constexpr int kMaxMergeBatches = 100;

// Rewrites the matrix file named after dataPath with extension `ext` as a
// single batch: for each feature the postings of batch 0, then batch 1, ...
// The new file is built as "$$$" beside it, then the old file is deleted and
// the new one renamed. A file of fewer than two batches is left untouched and
// `progress` is not called. Otherwise `progress` (may be empty) gets
// f / (K / 100 + 1) for every 256th feature f, then 100; false stops with 267.
//
// Returns 0, or: 261 when the file cannot be opened; 262 for a bad header,
// more than 100 batches, or a batch table that contradicts itself or the
// file; 256 when postings that are due cannot be read; 260 when memory runs
// out (also when the budget leaves less than 512 bytes per buffer); 257 on a
// short write; 1 when the rename fails; other file layer statuses as they
// come. After a failure both files may remain; the caller deletes them.
[[nodiscard]] StatusCode MergeMatrix(const std::string& dataPath, const std::string& ext,
                                     const ProgressCallback& progress);

}  // namespace vesko
