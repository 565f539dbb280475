#include "search_job.h"

#include "search.h"
#include "status.h"
#include "user_message.h"
#include "user_messages.h"

namespace vesko {

void SearchJob(const SearchJobArgument& argument) {
  std::unique_ptr<Database>& open = *argument.openRegister;
  if (!open) {
    std::string failedPath;  // not shown to the user
    std::unique_ptr<Database> database = OpenDatabase(*argument.registerPath, failedPath);
    if (!database) {
      platform::PostUserMessage(argument.frame, UM_STATUS, kOutOfMemory);
      return;
    }
    if (database->status != kOk) {
      const StatusCode status = database->status;
      CloseDatabase(database);
      platform::PostUserMessage(argument.frame, UM_STATUS, status);
      return;
    }
    open = std::move(database);
  }
  RunSearch(*open, *argument.request);
  platform::PostUserMessage(argument.frame, UM_SEARCH_DONE);
}

}  // namespace vesko
