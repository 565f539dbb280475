// Joining the batches of a learned matrix file into one batch.
#pragma once

#include <string>

#include "progress.h"
#include "status.h"

namespace vesko {

inline constexpr int kMaxMergeBatches = 100;

// Rewrites the matrix file named after dataPath with extension `ext` as a
// single batch: for each feature the postings of batch 0, then batch 1, ...
// The new file is built as "$$$" beside it, then renamed over the old one, so
// that the old or the new file is there at every moment. A file of fewer than
// two batches is left untouched and `progress` is not called. Otherwise
// `progress` (may be empty) gets f / (K / 100 + 1) for every 256th feature f,
// then 100; false stops with kCancelled.
//
// Returns kOk, or: kMatrixOpenFailed when the file cannot be opened;
// kMatrixInvalid for a bad header, more than 100 batches, or a batch table
// that contradicts itself or the file; kReadError when postings that are due
// cannot be read; kOutOfMemory when memory runs out (also when the budget
// leaves less than 512 bytes per buffer); kWriteError on a short write;
// kRenameFailed when the rename fails; other file layer statuses as they
// come. After a failure the "$$$" file may remain; the caller deletes it.
[[nodiscard]] StatusCode MergeMatrix(const std::string& dataPath, const std::string& ext,
                                     const ProgressCallback& progress);

}  // namespace vesko
