#include "append_update.h"

namespace vesko {

StatusCode AppendUpdate(const std::string& registerPath, const std::string& updatePath,
                        const ProgressCallback& progress, std::int32_t& lineNumber,
                        ErrorContext& context) {
  return CheckDataFile(registerPath, updatePath, progress, lineNumber, context);
}

}  // namespace vesko
