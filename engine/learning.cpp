#include "learning.h"

#include "article.h"
#include "file_access.h"
#include "matrix_learner.h"
#include "matrix_merge.h"
#include "register_hold.h"

namespace vesko {

namespace {

constexpr const char* kMatrixExtensions[] = {"MT1", "MT2", "MT3"};

StatusCode LearnTakenRegister(const std::string& dataPath, const LearnObserver& observer,
                              bool* stoppedBetweenPasses) {
  auto stopped = [&] {
    if (!observer.goOn || observer.goOn()) return false;
    if (stoppedBetweenPasses != nullptr) *stoppedBetweenPasses = true;
    return true;
  };

  if (StatusCode status = DeleteDerivedFiles(dataPath)) return status;
  for (int i = 0; i < 3; ++i) {
    if (observer.stageStarted) observer.stageStarted(i + 1);
    if (i == 0) {
      // One pass learns all three matrices: the data file is read, and each
      // article cut and coded, once rather than once per matrix.
      if (StatusCode status = LearnMatrices(dataPath, observer.progress)) return status;
    } else if (observer.progress && !observer.progress(100)) {
      return kCancelled;  // the stage's matrix was learned in the first
    }
    if (stopped()) return kCancelled;
    if (StatusCode status = MergeMatrix(dataPath, kMatrixExtensions[i], observer.progress)) {
      return status;
    }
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
  RegisterHold hold;
  if (StatusCode status = HoldRegister(dataPath, hold)) return status;
  return LearnTakenRegister(hold.DataPath(), observer, stoppedBetweenPasses);
}

StatusCode LearnAndCleanUp(const std::string& dataPath, const LearnObserver& observer,
                           bool* stoppedBetweenPasses) {
  if (stoppedBetweenPasses != nullptr) *stoppedBetweenPasses = false;
  RegisterHold hold;
  if (StatusCode status = HoldRegister(dataPath, hold)) {
    // A register that another program holds is not ours to clean up; one
    // whose data file cannot be opened has no register left to keep.
    if (status == kAccessDenied && RegisterInUseElsewhere(dataPath)) return status;
    std::string resolved;
    if (ResolveDataPath(dataPath, resolved) != kOk) resolved = dataPath;
    static_cast<void>(DeleteDerivedFiles(resolved));
    return status;
  }
  return LearnHeldAndCleanUp(hold, observer, stoppedBetweenPasses);
}

StatusCode LearnHeldAndCleanUp(const RegisterHold& hold, const LearnObserver& observer,
                               bool* stoppedBetweenPasses) {
  if (stoppedBetweenPasses != nullptr) *stoppedBetweenPasses = false;
  if (!hold.Held()) return kAccessDenied;
  StatusCode status = LearnTakenRegister(hold.DataPath(), observer, stoppedBetweenPasses);
  // The learn's own status is what the caller needs; a file that could not be
  // deleted is deleted by the next learn.
  if (status != kOk) static_cast<void>(DeleteDerivedFiles(hold.DataPath()));
  return status;
}

}  // namespace vesko
