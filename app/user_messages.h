// The user messages that jobs and progress dialogs post to the main window
// or to a dialog (platform::PostUserMessage). Nobody sends them.
#pragma once

namespace vesko {

inline constexpr int WM_USER = 0x1000;

inline constexpr int UM_STATUS = WM_USER + 1;         // param1: the StatusCode
inline constexpr int UM_LEARN_TITLES = WM_USER + 3;
inline constexpr int UM_LEARN_AUTHORS = WM_USER + 4;
inline constexpr int UM_LEARN_ISSUES = WM_USER + 5;
inline constexpr int UM_LEARN_END = WM_USER + 6;
inline constexpr int UM_PROGRESS = WM_USER + 7;       // param1: percentage or page
inline constexpr int UM_SEARCH_DONE = WM_USER + 8;
inline constexpr int UM_CHECK_DONE = WM_USER + 9;
inline constexpr int UM_PRINT_DONE = WM_USER + 11;
// Ours: the Print command's queue lookup has ended (its result is in the
// front-end state), posted to the main window.
inline constexpr int UM_QUEUES_LISTED = WM_USER + 12;
// Ours: the job thread's work has returned, posted to the main window by the
// job thread itself; a cancelled job's commands come back only then.
inline constexpr int UM_JOB_ENDED = WM_USER + 13;

}  // namespace vesko
