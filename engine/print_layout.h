// The printed hit list: the program's own page layout as plain text with its
// own line ends, footers and form feeds. Written once for every front end, so
// the window program and the command-line tool send the same bytes.
//
// A page is 64 lines. Page 1: two empty lines, the query block (lines 3-6),
// two empty lines, 53 hit lines (9-61); every later page: one empty line and
// 60 hit lines (2-61). Lines 62 and 63 stay empty and line 64 holds the
// footer, "Seite" right-aligned in 40 characters, a blank and the page
// number, followed by a form feed. Hit lines start in column 6.
//
// A hit line longer than 120 characters (title, subtitle, authors and note
// may be) is wrapped, not cut: each piece ends with the last blank of its
// first 120 characters, or is those 120 characters when there is none, and
// every piece is a printed line of its own, from column 6.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "hit_list.h"
#include "register_files.h"
#include "search_request.h"
#include "status.h"

namespace vesko {

inline constexpr std::int32_t kFirstPageHitLines = 53;
inline constexpr std::int32_t kPageHitLines = 60;
inline constexpr std::size_t kPrintLineWidth = 120;

// Receives one piece of printer text (code page 850 bytes), in order.
using PrintWriter = std::function<void(std::string_view piece)>;

// The pages as they are filled. Not copyable: it counts what it has written.
class PrintPages {
 public:
  explicit PrintPages(PrintWriter writer) : write_(std::move(writer)) {}
  PrintPages(const PrintPages&) = delete;
  PrintPages& operator=(const PrintPages&) = delete;

  // Starts page 1 with the query block, in three pieces.
  void QueryBlock(const SearchRequest& request);

  // Prints one hit line (wrapped when longer than 120 characters). Returns
  // true when it finished a page; Page() is then the new page's number.
  bool Line(std::string_view line);

  // Fills the last page with empty lines and writes its footer.
  void Finish();

  // The page being filled, from 1.
  std::int32_t Page() const { return pageCounter_; }

 private:
  void PrintedLine(std::string_view text, bool& pageFinished);

  PrintWriter write_;
  // Counts from 7 on page 1 (the query block's lines) and from 0 on later
  // pages; the page is full when it reaches 60.
  std::int32_t lineCounter_ = 7;
  std::int32_t pageCounter_ = 1;
};

// The whole print: the query block, the hits at the current level through
// ListHits with `sink` (which hands each line to pages.Line, or answers false
// to stop), and the last page. The last page and its footer are written
// whatever the listing did. Returns kOk, kCancelled when the sink stopped the
// listing, or kPrintFailed when the listing failed; listingStatus receives
// ListHits' own status.
[[nodiscard]] StatusCode PrintHitList(Database& database, const SearchRequest& request,
                                      PrintPages& pages, const LineSink& sink,
                                      StatusCode& listingStatus);

}  // namespace vesko
