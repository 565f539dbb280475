#include "search_job.h"

#include "search.h"
#include "status.h"
#include "user_message.h"
#include "user_messages.h"

namespace vesko {

void SearchJob(const SearchJobArgument& argument) {
  std::unique_ptr<Database>& open = *argument.openRegister;
  // Opened anew for every search: another program may have learned the
  // register since, and its new articles are to be found.
  std::string failedPath;  // not shown to the user
  if (StatusCode status = OpenDatabase(*argument.registerPath, open, failedPath)) {
    platform::PostUserMessage(argument.frame, UM_STATUS, status);
    return;
  }
  platform::PostUserMessage(argument.frame, UM_SEARCH_DONE, RunSearch(*open, *argument.request));
}

}  // namespace vesko
