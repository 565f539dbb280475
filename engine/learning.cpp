#include "learning.h"

#include "article.h"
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

}  // namespace

StatusCode LearnRegister(const std::string& dataPath, const LearnObserver& observer,
                         bool* stoppedBetweenPasses) {
  if (stoppedBetweenPasses != nullptr) *stoppedBetweenPasses = false;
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

StatusCode LearnAndCleanUp(const std::string& dataPath, const LearnObserver& observer,
                           bool* stoppedBetweenPasses) {
  StatusCode status = LearnRegister(dataPath, observer, stoppedBetweenPasses);
  if (status != kOk) DeleteDerivedFiles(dataPath);
  return status;
}

}  // namespace vesko
