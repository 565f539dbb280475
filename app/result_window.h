// The hit list in the main window's text area and the status line under it.
// Lines of a listing are gathered in a large buffer and imported in a few
// big pieces: the first 28 lines at once, so that the first screen shows
// while the rest is read, then everything else with repainting off.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "register_files.h"
#include "search_request.h"

class QObject;
class QString;

namespace vesko {

class StatusBar;
class TextAreaEdit;

struct ResultTextState {
  static constexpr std::uint32_t kBufferSize = 400'000;
  // Text stops at the end of the hit that brings the listing to this size.
  static constexpr std::uint32_t kTotalLimit = 255'000;
  static constexpr std::uint32_t kFirstScreenLines = 28;

  bool outputOn = false;
  std::vector<char> buffer = std::vector<char>(kBufferSize);  // code page 850
  std::uint32_t fill = 0;
  std::uint32_t total = 0;  // characters of the listing, line ends included
  std::uint32_t lines = 0;
  std::uint32_t hits = 0;   // hits complete in the text (empty lines received)
  std::int32_t insertionPoint = -1;  // -1: the end of the text
};

class ResultWindow {
 public:
  // `frame` receives the UM_STATUS of a listing that failed or found nothing.
  ResultWindow(TextAreaEdit& textArea, StatusBar& statusBar, QObject& frame);
  ResultWindow(const ResultWindow&) = delete;
  ResultWindow& operator=(const ResultWindow&) = delete;

  // Lists the hits of `database` at its current level into the text area.
  // Does nothing without a register.
  void ShowHits(Database* database, const SearchRequest& request);

  // The line sink of ShowHits; always answers true.
  bool ResultLineSink(std::string_view line);

  // Imports `count` bytes of the buffer into the text area, then empties it.
  void FlushResultText(std::uint32_t count);

  // " Gefunden: ..." for an open register, plain grey without one; for a
  // register opened after learning, until hits are shown, " Register
  // gelernt: N Artikel".
  void DrawStatusLine(const Database* database);
  // A newly learned register is open: no hits of it shown yet.
  void RegisterLearned() { hitsShown_ = false; }
  void ClearStatusLine();

  const ResultTextState& TextState() const { return state_; }

  // The article (0-based number in the register) of the listed hit whose
  // lines hold the text area's line `block`, or -1: no listing, a line
  // before the first hit, or the text changed since it was listed (the
  // lines may no longer be where the hits put them). `firstLine`, when
  // given, gets the line the hit starts on.
  std::int32_t ArticleAtBlock(int block, int* firstLine = nullptr) const;

  // For timing: called when a listing's first screen has been painted, and
  // when the whole listing is in the text area.
  std::function<void()> firstScreenShown;
  std::function<void()> listingShown;

 private:
  TextAreaEdit& textArea_;
  StatusBar& statusBar_;
  QObject& frame_;
  ResultTextState state_;
  bool hitsShown_ = false;
  // The listed hits' articles, and the line each one's text starts on.
  std::vector<std::int32_t> hitArticles_;
  std::vector<int> hitFirstLines_;
  int linesWritten_ = 0;
  bool atHitStart_ = true;
  // The text as the listing left it: revision and length.
  int listedRevision_ = -1;
  int listedLength_ = -1;
};

// The status line's text for a register.
QString StatusLineText(const Database& database);

}  // namespace vesko
