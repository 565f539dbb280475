// What the front end keeps between messages; owned by the main thread. Jobs
// get at it only while the commands that could change it are disabled.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "register_files.h"
#include "saved_settings.h"
#include "search_request.h"
#include "spooler.h"
#include "window_geometry.h"

namespace vesko {

struct FrontEndState {
  // The register that searches use, or none. Released only by CloseRegister.
  std::unique_ptr<Database> openRegister;
  SearchRequest currentSearch;   // what the search dialog edits, all zero at start
  std::string registerPath;      // the register's data file (OS bytes), empty until chosen
  SavedSettings savedSettings = BuiltInSettings();
  FATTRS fontRecord;             // all zero: the text area keeps its own font
  WindowRect windowRect;         // the frame's place as read from or for the settings
  bool noSettings = true;        // until the settings file was read or written once
  // On from the Append command's file selection until its job has reported
  // back; the file selection then fills appendSourcePath instead of the
  // register path.
  bool appendMode = false;
  std::string appendSourcePath = "*.ZRI";
  // In append mode from the entry form: the article's bytes, appended in
  // place of the append source; empty otherwise.
  std::string appendArticles;
  // The update's articles (by their order) the user chose not to append:
  // those the register already holds.
  std::vector<bool> appendLeaveOut;
  // The printer queues as the Print command's lookup found them: written by
  // its job, read once its UM_QUEUES_LISTED has arrived.
  bool printQueuesListed = false;
  std::vector<platform::PrintQueue> printQueues;
  std::string printQueueError;  // why the lookup failed
};

// Releases the open register, if any.
void CloseRegister(FrontEndState& state);

// Copies the preset into the current search and the stored window place into
// the window rectangle.
void ApplyPreset(FrontEndState& state);

// Takes `path` as the register path. It goes into the settings record too,
// unless it is too long for the record's field (kRegisterPathField bytes with
// the zero); then the record keeps its previous path and false is returned.
bool SetRegisterPath(FrontEndState& state, const std::string& path);

}  // namespace vesko
