// Learning a register: one pass that learns the three matrix files and the
// index files, then each matrix file's merge. No window code here; the window
// program and the command-line tool drive it through a LearnObserver.
#pragma once

#include <functional>
#include <string>

#include "progress.h"
#include "register_hold.h"
#include "status.h"

namespace vesko {

struct LearnObserver {
  // Called with 1 (titles and keywords), 2 (authors and editors) or
  // 3 (issues and years) before the stage's learning pass. Stage 1's pass
  // learns all three matrices; the passes of stages 2 and 3 report 100 at
  // once, and their merges follow.
  std::function<void(int stage)> stageStarted;
  // Handed to the learning pass and every merge; the figure restarts at 0 for
  // each.
  ProgressCallback progress;
  // Asked after every stage's learning pass and after the merges of stages 1
  // and 2; false stops with kCancelled. Empty means "go on".
  std::function<bool()> goOn;
};

// Deletes the register's old companion files, then learns MT1, MT2 and MT3
// (and IX1 to IX3) from the data file at dataPath (LearnMatrices,
// matrix_learner.h) and merges each. Returns kOk, or the first
// failing status; kCancelled both when a pass was stopped through `progress`
// and when `goOn` answered false between passes, which `stoppedBetweenPasses`
// (may be null) tells apart. The register must not be open meanwhile.
//
// The register is held exclusively meanwhile (HoldRegister, register_hold.h,
// whose failures it returns): while another program has it open or learns
// it, the result is kAccessDenied and nothing is touched. An interrupted
// append is rolled back first. The companion files are named after the data
// file's own path, with links followed.
//
// On failure the half-learned files stay; the caller deletes them with
// DeleteDerivedFiles (article.h), as LearnAndCleanUp does.
[[nodiscard]] StatusCode LearnRegister(const std::string& dataPath, const LearnObserver& observer,
                                       bool* stoppedBetweenPasses = nullptr);

// LearnRegister, and on any failure or stop DeleteDerivedFiles (its result is
// not used), so that no half-learned register remains: also when the data
// file cannot be opened or held, unless another program holds the register.
[[nodiscard]] StatusCode LearnAndCleanUp(const std::string& dataPath, const LearnObserver& observer,
                                         bool* stoppedBetweenPasses = nullptr);

// LearnAndCleanUp on a register this process already holds, as an append
// leaves it (append_update.h), so that no other program gets in between.
// kAccessDenied when `hold` is not held.
[[nodiscard]] StatusCode LearnHeldAndCleanUp(const RegisterHold& hold,
                                             const LearnObserver& observer,
                                             bool* stoppedBetweenPasses = nullptr);

}  // namespace vesko
