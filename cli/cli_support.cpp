/*
 * Shared groundwork of the command line: text output, argument parsing and running a search.
 * Arguments are taken as UTF-8 and stored in the search request in code page 850; register text is
 * turned back into UTF-8 on output unless code page 850 was asked for. ParseSearchArgs fills a
 * SearchArgs and may switch the output's encoding, and OpenAndSearch then uses the same SearchArgs
 * to open the register, search and move the threshold.
 */
#include "cli_support.h"

#include <algorithm>
#include <cstring>

#include "article.h"
#include "cp850_text.h"
#include "search.h"

namespace vesko::cli {

volatile std::sig_atomic_t g_interrupted = 0;

// A signal handler may do very little, so it only sets the flag; whoever runs a long loop has to
// look at it.
void OnInterrupt(int) { g_interrupted = 1; }

// Takes text in code page 850, unlike Message, which takes UTF-8.
void Output::Line(FILE* stream, std::string_view text) const {
  if (cp850) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    return;
  }
  // Converted piece by piece straight into the stream: a listing sends
  // thousands of lines, each without an allocation.
  char utf8[3 * 256];
  while (!text.empty()) {
    std::size_t length = 0;
    std::size_t piece = std::min<std::size_t>(text.size(), 256);
    for (std::size_t i = 0; i < piece; ++i) {
      auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x80) {
        utf8[length++] = static_cast<char>(byte);
        continue;
      }
      char32_t c = Cp850ToUnicode(byte);
      if (c < 0x800) {
        // Byte 0x84 is ä, U+00E4, and becomes C3 A4; the line drawing byte 0xC4 is U+2500 and
        // takes the three-byte form E2 94 80.
        utf8[length++] = static_cast<char>(0xC0 | (c >> 6));
      } else {
        utf8[length++] = static_cast<char>(0xE0 | (c >> 12));
        utf8[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      utf8[length++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    std::fwrite(utf8, 1, length, stream);
    text.remove_prefix(piece);
  }
  std::fputc('\n', stream);
}

void Output::Message(const std::string& text, FILE* stream) const {
  std::string out = cp850 ? Utf8ToCp850(text) : text;
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stream);
}

std::string OneLineMessage(StatusCode code) {
  // Line ends go only at the two ends; one inside the text stays.
  std::string text = StatusMessageText(code);
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int Fail(const Output& out, StatusCode code) {
  // Returning the exit code lets a command report and leave in a single statement.
  out.Message(OneLineMessage(code));
  return kExitFailure;
}

bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

int UsageError(const char* usage) {
  std::fputs(usage, stderr);
  return kExitFailure;
}

namespace {

std::int32_t MagazineBitIn(const std::string& letters, std::uint8_t bit) {
  for (char c : letters) {
    // The order of the letters and repeats make no difference.
    if (MagazineBit(c) == bit) return 1;
  }
  return 0;
}

// Copies UTF-8 text into a request field in code page 850, cut to the field.
void SetField(char* field, std::size_t size, const std::string& utf8) {
  std::string text = Utf8ToCp850(utf8);
  std::memset(field, 0, size);
  // At most size - 1 bytes are copied into the zeroed field, so it always ends in a zero byte. The
  // cut comes after the conversion and thus falls between characters.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

bool ParseSearchArgs(const std::vector<std::string>& args, SearchArgs& parsed, Output& out) {
  SearchRequest& request = parsed.request;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      // Moves i past the value, so the loop does not take it for an option, even when it begins
      // with "--". False means the option was the last argument.
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "--wordwise") {
      request.wordwise = 1;
    } else if (a == "--no-wordwise") {
      request.wordwise = 0;
    } else if (a == "--show-keywords") {
      request.showKeywords = 1;
    } else if (a == "--no-show-keywords") {
      request.showKeywords = 0;
    } else if (a == "--chronological") {
      request.chronological = 1;
    } else if (a == "--cumulative") {
      request.cumulative = 1;
    } else if (a.rfind("--", 0) == 0) {
      // From here on an option needs a value, so the flags without one must be tested above.
      if (!value(v)) return false;
      if (a == "--keyword") {
        SetField(request.keywordText, sizeof request.keywordText, v);
      } else if (a == "--author") {
        SetField(request.authorText, sizeof request.authorText, v);
      } else if (a == "--editor") {
        SetField(request.editorText, sizeof request.editorText, v);
      } else if (a == "--issue") {
        SetField(request.issueText, sizeof request.issueText, v);
      } else if (a == "--year") {
        SetField(request.yearText, sizeof request.yearText, v);
      } else if (a == "--magazines") {
        if (v.find_first_not_of("OMQPomqp") != std::string::npos) return false;
        // All four are set anew: a magazine whose letter is missing is switched off.
        request.magazine1 = MagazineBitIn(v, 1);
        request.magazine2 = MagazineBitIn(v, 2);
        request.magazine3 = MagazineBitIn(v, 4);
        request.magazine4 = MagazineBitIn(v, 8);
      } else if (a == "--threshold") {
        std::size_t start = 0;
        // With <= a trailing comma is noticed: "down," leaves an empty last step, which is
        // refused. "down,down,max" gives three steps, carried out in that order.
        while (start <= v.size()) {
          std::size_t comma = v.find(',', start);
          std::string step = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
          if (step != "down" && step != "up" && step != "max") return false;
          parsed.steps.push_back(step);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      } else if (a == "--encoding") {
        if (v != "utf8" && v != "cp850") return false;
        out.cp850 = v == "cp850";
      } else if (parsed.extra.count(a) != 0) {
        parsed.extra[a] = v;
      } else {
        return false;
      }
    } else if (parsed.registerPath.empty()) {
      // The first argument without "--" is the register's path; a second one is an error.
      parsed.registerPath = a;
    } else {
      return false;
    }
  }
  return !parsed.registerPath.empty();
}

StatusCode OpenAndSearch(const SearchArgs& parsed, std::unique_ptr<Database>& db) {
  std::string failedPath;
  // On a failure `db` may still hold the database object, with the reason in its status.
  db = OpenDatabase(parsed.registerPath, failedPath);
  if (!db) return kOutOfMemory;
  if (db->status != kOk) return db->status;
  RunSearch(*db, parsed.request);
  if (db->status != kOk) return db->status;
  // The threshold moves on the hits just found, so the steps can only follow the search.
  for (const std::string& step : parsed.steps) {
    if (step == "down") LevelDown(*db);
    if (step == "up") LevelUp(*db);
    if (step == "max") LevelToMax(*db);
  }
  return kOk;
}

}  // namespace vesko::cli
