// Progress reports of long engine operations.
#pragma once

#include <functional>

namespace vesko {

// Receives a percentage 0..100; answers false to stop (the operation then
// returns kCancelled). An empty function means no reports.
using ProgressCallback = std::function<bool(int percent)>;

}  // namespace vesko
