#include "learning.h"

#include "append_journal.h"
#include "article.h"
#include "file_access.h"
#include "matrix_learner.h"
#include "matrix_merge.h"

namespace vesko {

namespace {

struct Stage {
  const char* ext;
  MatrixKind kind;
  bool withIndex;
};

constexpr Stage kStages[] = {
    {"MT1", MatrixKind::TitleWords, false},
    {"MT2", MatrixKind::Names, false},
    {"MT3", MatrixKind::IssueYear, true},
};

// Rolls back an interrupted append, then holds the register for this learn
// alone: while another program has it open or is learning it, nothing of it
// may be deleted or rewritten.
StatusCode TakeRegister(const std::string& dataPath, ScopedFile& guard) {
  if (StatusCode status = RecoverInterruptedAppend(dataPath)) return status;
  if (StatusCode status = FileOpen(dataPath, kOpenReadOnly, guard.out())) return status;
  return FileLockRegister(guard.get(), true);
}

StatusCode LearnTakenRegister(const std::string& dataPath, const LearnObserver& observer,
                              bool* stoppedBetweenPasses) {
  auto stopped = [&] {
    if (!observer.goOn || observer.goOn()) return false;
    if (stoppedBetweenPasses != nullptr) *stoppedBetweenPasses = true;
    return true;
  };

  if (StatusCode status = DeleteDerivedFiles(dataPath)) return status;
  for (int i = 0; i < 3; ++i) {
    const Stage& stage = kStages[i];
    if (observer.stageStarted) observer.stageStarted(i + 1);
    if (StatusCode status =
            LearnMatrix(dataPath, stage.ext, stage.kind, stage.withIndex, observer.progress)) {
      return status;
    }
    if (stopped()) return kCancelled;
    if (StatusCode status = MergeMatrix(dataPath, stage.ext, observer.progress)) return status;
    // Once the last merge is done the register is complete; a late stop no
    // longer undoes it.
    if (i < 2 && stopped()) return kCancelled;
  }
  return kOk;
}

}  // namespace

StatusCode LearnRegister(const std::string& dataPath, const LearnObserver& observer,
                         bool* stoppedBetweenPasses) {
  if (stoppedBetweenPasses != nullptr) *stoppedBetweenPasses = false;
  ScopedFile guard;
  if (StatusCode status = TakeRegister(dataPath, guard)) return status;
  return LearnTakenRegister(dataPath, observer, stoppedBetweenPasses);
}

StatusCode LearnAndCleanUp(const std::string& dataPath, const LearnObserver& observer,
                           bool* stoppedBetweenPasses) {
  if (stoppedBetweenPasses != nullptr) *stoppedBetweenPasses = false;
  ScopedFile guard;
  // A register that another program holds is not ours to clean up.
  if (StatusCode status = TakeRegister(dataPath, guard)) return status;
  StatusCode status = LearnTakenRegister(dataPath, observer, stoppedBetweenPasses);
  // The learn's own status is what the caller needs; a file that could not be
  // deleted is deleted by the next learn.
  if (status != kOk) static_cast<void>(DeleteDerivedFiles(dataPath));
  return status;
}

}  // namespace vesko
