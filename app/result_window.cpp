/*
 * Turns a register's hits into the text area's contents and keeps track of which line belongs to
 * which article. ShowHits goes through the hits twice: first to collect article numbers, then to
 * gather the listing's lines in a buffer that is decoded and imported in pieces. An empty line
 * closes a hit, which tells the sink where the next one begins. Both passes must give the same
 * order, because the lookup by line pairs the two lists by index.
 */
#include "result_window.h"

#include <QApplication>
#include <QString>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cp850.h"
#include "hit_finder.h"
#include "hit_list.h"
#include "message_box.h"
#include "search.h"
#include "status.h"
#include "status_bar.h"
#include "text_area.h"
#include "user_message.h"
#include "user_messages.h"

namespace vesko {

QString StatusLineText(const Database& database) {
  // The literal is split after \x9A because a hex escape takes in all hex digits that follow, so
  // the "be" of the word would be swallowed.
  char line[128];
  std::snprintf(line, sizeof line, " Gefunden: %d von %ld     \x9A" "bereinstimmung: %d%%",
                static_cast<int>(database.search.hitsListed),
                static_cast<long>(database.files.articleCount),
                static_cast<int>(MatchPercent(database, 100)));
  return platform::FromCp850(line);
}

ResultWindow::ResultWindow(TextAreaEdit& textArea, StatusBar& statusBar, QObject& frame)
    : textArea_(textArea), statusBar_(statusBar), frame_(frame) {}

// Reads the register, so callers must hold it during the call and set it aside only afterwards.
void ResultWindow::ShowHits(Database* database, const SearchRequest& request) {
  if (database == nullptr) return;
  hitsShown_ = true;
  state_.fill = 0;
  state_.buffer[0] = '\0';
  state_.lines = 0;
  state_.hits = 0;
  state_.total = 0;
  state_.outputOn = true;
  state_.insertionPoint = -1;

  ClearStatusLine();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // A listing is no edit: nothing of it goes onto the undo stack.
  textArea_.document()->setUndoRedoEnabled(false);
  textArea_.clear();

  hitArticles_.clear();
  hitFirstLines_.clear();
  linesWritten_ = 0;
  atHitStart_ = true;
  // Keeps ArticleAtBlock answering -1 until the new text is complete.
  listedRevision_ = -1;
  // The same order as the listing, which numbers nothing itself.
  if (ForEachHit(*database, request, [this](std::int32_t k) {
        hitArticles_.push_back(k);
        return kOk;
      }) != kOk) {
    // With first lines recorded but no articles, ArticleAtBlock answers -1; the text is still
    // listed.
    hitArticles_.clear();
  }
  const StatusCode listed =
      ListHits(*database, [this](std::string_view line) { return ResultLineSink(line); }, request);
  if (listed == kOk) {
    FlushResultText(state_.fill);
  } else {
    platform::PostUserMessage(&frame_, UM_STATUS,
                              listed == kSearchStopped ? kSearchStopped : kSearchFailed);
  }
  if (database->search.hitsListed == 0) platform::PostUserMessage(&frame_, UM_STATUS, kNothingFound);

  textArea_.moveCursor(QTextCursor::Start);
  textArea_.document()->setUndoRedoEnabled(true);
  listedRevision_ = textArea_.document()->revision();
  listedLength_ = textArea_.document()->characterCount();
  textArea_.setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
  if (listingShown) listingShown();
}

bool ResultWindow::ResultLineSink(std::string_view line) {
  if (!state_.outputOn) return true;
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(line.size(), UINT32_MAX));
  // A line longer than the whole buffer cannot come from a register (an
  // article is at most 512 bytes); cut it rather than write past the end.
  const std::uint32_t room = ResultTextState::kBufferSize - 3;
  const std::uint32_t length = n < room ? n : room;
  // Leaves room for the line and two line ends: after the copy at most 399,997 bytes are filled,
  // so the last index written is 399,998.
  if (length + state_.fill >= ResultTextState::kBufferSize - 2) FlushResultText(state_.fill);
  if (length != 0 && atHitStart_) {
    hitFirstLines_.push_back(linesWritten_);
    atHitStart_ = false;
  }
  std::memcpy(state_.buffer.data() + state_.fill, line.data(), length);
  state_.fill += length;
  state_.buffer[state_.fill++] = '\n';
  state_.total += length + 1;
  ++linesWritten_;

  if (length == 0) {
    state_.buffer[state_.fill++] = '\n';
    state_.total += 1;
    ++linesWritten_;
    atHitStart_ = true;
    ++state_.hits;
    // Tested only where a hit ends, so no hit is cut in the middle; later lines are dropped at the
    // top.
    if (state_.total >= ResultTextState::kTotalLimit) {
      FlushResultText(state_.fill);
      state_.outputOn = false;
      platform::ShowMessageBox(
          {nullptr, QStringLiteral("Vesko-Register"),
           QStringLiteral("Zu viele Einträge gefunden!\nDie ersten %1 werden ausgegeben.\n")
               .arg(state_.hits),
           platform::MessageIcon::kError, platform::MessageButtons::kOk});
      return true;
    }
  }

  // Counts calls, not written lines, and the equality holds once per listing. Repainting stays off
  // from here until ShowHits turns it on again.
  if (++state_.lines == ResultTextState::kFirstScreenLines) {
    FlushResultText(state_.fill);
    textArea_.viewport()->repaint();
    if (firstScreenShown) firstScreenShown();
    textArea_.setUpdatesEnabled(false);
  }
  return true;
}

void ResultWindow::FlushResultText(std::uint32_t count) {
  if (count != 0) {
    const QString text = platform::FromCp850(std::string_view(state_.buffer.data(), count));
    // Only the first piece asks for the text's length; later ones continue where the previous
    // import ended.
    const int position = state_.insertionPoint < 0 ? textArea_.Length() : state_.insertionPoint;
    state_.insertionPoint = position + textArea_.Import(position, text);
  }
  state_.fill = 0;
  state_.buffer[0] = '\0';
}

void ResultWindow::DrawStatusLine(const Database* database) {
  if (database != nullptr && !hitsShown_) {
    // Not "Gefunden: 0", which would read as a failed search.
    statusBar_.SetText(QStringLiteral(" Register gelernt: %1 Artikel")
                           .arg(static_cast<long>(database->files.articleCount)));
    return;
  }
  statusBar_.SetText(database != nullptr ? StatusLineText(*database) : QString());
}

std::int32_t ResultWindow::ArticleAtBlock(int block, int* firstLine) const {
  const QTextDocument* document = textArea_.document();
  if (listedRevision_ < 0 || document->revision() != listedRevision_ ||
      document->characterCount() != listedLength_ || hitFirstLines_.size() > hitArticles_.size()) {
    return -1;
  }
  const auto after = std::upper_bound(hitFirstLines_.begin(), hitFirstLines_.end(), block);
  if (after == hitFirstLines_.begin()) return -1;
  if (firstLine != nullptr) *firstLine = *(after - 1);
  return hitArticles_[static_cast<std::size_t>(after - hitFirstLines_.begin() - 1)];
}

void ResultWindow::ClearStatusLine() { statusBar_.SetText(QString()); }

}  // namespace vesko
