/*
 * Lays out the printed hit list as text pieces handed to a writer function. QueryBlock fills the
 * top of page 1, Line adds hits and ends full pages, and Finish fills and ends the last one;
 * PrintHitList runs them in that order. All share the line and page counters, which count printed
 * pieces, not hits.
 */
#include "print_layout.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vesko {

namespace {

// The format must take a string and then an int. The longest result has 58 characters, so it fits
// the buffer.
std::string Footer(const char* format, std::int32_t page) {
  char text[64];
  std::snprintf(text, sizeof text, format, "Seite", static_cast<int>(page));
  return text;
}

}  // namespace

void PrintPages::QueryBlock(const SearchRequest& request) {
  // The field may be full up to its last byte without a terminator.
  std::string keywords(request.keywordText, strnlen(request.keywordText, sizeof request.keywordText));
  write_("\n\n\r     Anfrage:\n\r      Schlagwort:        " + keywords);

  std::string options = "\n\r      Suchoption:        ";
  if (request.wordwise) options += "wortweise ";
  if (request.cumulative) options += "kumuliert ";
  write_(options);

  std::string magazines = "\n\r      Zeitschrift(en):   ";
  if (request.magazine1) magazines += "Orb ";
  if (request.magazine2) magazines += "Mirel ";
  if (request.magazine3) magazines += "Qu ";
  if (request.magazine4) magazines += "Portlin ";
  magazines += "\n\n\n\r";
  write_(magazines);
}

// Only ever sets pageFinished to true, so a page ended by an early piece of a wrapped line is
// still reported after the later ones.
void PrintPages::PrintedLine(std::string_view text, bool& pageFinished) {
  std::string piece = "     ";
  piece.append(text);
  piece += "\n\r";
  write_(piece);
  if (++lineCounter_ == 60) {
    write_(Footer("\r\n\n%40s %d\f\r\n", pageCounter_));
    ++pageCounter_;
    lineCounter_ = 0;
    pageFinished = true;
  }
}

bool PrintPages::Line(std::string_view line) {
  bool pageFinished = false;
  std::string_view rest = line;
  while (rest.size() > kPrintLineWidth) {
    std::size_t length = kPrintLineWidth;
    std::size_t blank = rest.substr(0, kPrintLineWidth).rfind(' ');
    // The blank stays with the piece before it, so length is at least 1 and the loop moves on. In
    // a line of 125 characters whose 118th is the last blank among the first 120, the pieces have
    // 118 and 7.
    if (blank != std::string_view::npos) length = blank + 1;
    PrintedLine(rest.substr(0, length), pageFinished);
    rest.remove_prefix(length);
  }
  // An empty line stays a line; the tail of a wrapped line is never empty.
  PrintedLine(rest, pageFinished);
  return pageFinished;
}

void PrintPages::Finish() {
  // Runs up to and including 60 because this footer starts with one line feed fewer than the one
  // in PrintedLine: after 10 hits on page 1 the counter is 17, and 44 + 1 line feeds reach the
  // same footer line as 60 + 2.
  for (std::int32_t i = lineCounter_; i <= 60; ++i) write_("\n\r");
  write_(Footer("\r\n%40s %d\f\n\r", pageCounter_));
}

StatusCode PrintHitList(Database& database, const SearchRequest& request, PrintPages& pages,
                        const LineSink& sink, StatusCode& listingStatus) {
  pages.QueryBlock(request);
  listingStatus = ListHits(database, sink, request);
  pages.Finish();
  // Tested first, as a stopped listing is not kOk either and would count as failed.
  if (listingStatus == kSearchStopped) return kCancelled;
  if (listingStatus != kOk) return kPrintFailed;
  return kOk;
}

}  // namespace vesko
