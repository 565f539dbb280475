// The search on the worker thread. It reports only by posting to `frame`:
// UM_SEARCH_DONE with the search's status when the search ran on an open
// register, UM_STATUS with the code when the register could not be opened.
#pragma once

#include <memory>
#include <string>

#include "register_files.h"
#include "search_request.h"

class QObject;

namespace vesko {

// What the job works on. The front end keeps every command that could touch
// these out of use until the job's message has arrived.
struct SearchJobArgument {
  QObject* frame = nullptr;
  std::unique_ptr<Database>* openRegister = nullptr;
  const std::string* registerPath = nullptr;
  const SearchRequest* request = nullptr;
};

// Opens the register anew (a failed open leaves none open), runs the search
// and posts its message. The register stays held until the main thread has
// listed the hits and sets it aside.
void SearchJob(const SearchJobArgument& argument);

}  // namespace vesko
