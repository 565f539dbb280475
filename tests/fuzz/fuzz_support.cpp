/*
 * Gives the fuzz targets and the seed writer their common ground: scratch files, sample articles,
 * fixed search requests, and a packed form of a whole register. PackRegister and UnpackRegister
 * walk kRegisterParts in the same order, so that list alone fixes the layout of a packed input.
 * SearchAndList is the shared test drive: it runs one search, then lists and steps through the
 * match levels, with the checks on counters made after the search and around each listing. A
 * broken check ends in Fail, which aborts the process.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "article.h"
#include "coding.h"
#include "hit_list.h"
#include "search.h"

namespace vesko::fuzz {

void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", what, file, line);
  // abort runs no exit handlers, so the scratch folder of a failed run stays on disk.
  std::abort();
}

namespace {

std::string MakeScratchDir() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / "vesko-fuzz-XXXXXX").string();
  // mkdtemp replaces the six X's inside the string itself, so pattern then holds the name of the
  // folder it made.
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", __FILE__, __LINE__);
  return pattern;
}

void RemoveScratchDir() {
  std::error_code ignored;
  // The overload with an error code reports trouble without throwing; an exception leaving an exit
  // handler would end the process through std::terminate.
  std::filesystem::remove_all(ScratchDir(), ignored);
}

// Each article must give all nine lines, an empty one as "". More than nine do not compile, but a
// line left out at the end would be a null pointer here.
std::string Article(const char* const (&lines)[9]) {
  std::string out;
  for (const char* line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace

const std::string& ScratchDir() {
  // Never destroyed: the exit handler that removes the folder still needs it.
  static const std::string* dir = [] {
    auto* made = new std::string(MakeScratchDir());
    // Registered inside the initialiser, so it happens once, and only in a process that really
    // made a folder.
    std::atexit(RemoveScratchDir);
    return made;
  }();
  return *dir;
}

std::string ScratchPath(const std::string& name) { return ScratchDir() + "/" + name; }

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("cannot write a scratch file", __FILE__, __LINE__);
  // The size test keeps fwrite from seeing the pointer of empty data, which may be null; the file
  // is then left truncated to nothing.
  if (size > 0 && std::fwrite(data, 1, size, file) != size) Fail("short write", __FILE__, __LINE__);
  std::fclose(file);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  WriteBytes(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A file that cannot be opened reads as an empty string, so callers that must tell missing from
// empty ask FileExists first.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Other code relies on places in these texts: SampleData overwrites the first three characters of
// each fifth line, and the seed writer picks articles by index and cuts them at fixed offsets.
std::vector<std::string> SampleArticles() {
  // Code page 850: \x84 ä, \x94 ö, \x81 ü, \xE1 ß.
  return {
      Article({"Speicher im Netzwerk", "Wie Server ihre Platten teilen", "Hans Meier, Eva Kr\x84mer",
               "ab", "142", "12", "O94", "",
               "Netzwerk Speicher Server Festplatte Dateisystem Freigabe Zugriffsrechte "
               "Sicherung Spiegelung Leistung"}),
      Article({"Datenbanken f\x81r kleine B\x81ros", "", "Karl M\x81ller", "xy", " 17", " 5", "Q94",
               "Mit Programmdiskette", "Datenbank Adressen Kunden"}),
      Article({"Netzwerkkarten im Vergleich", "Acht Karten im Test", "Eva Kr\x84mer", "cd", "  3",
               "12", "M95", "", "Netzwerk Karte Test"}),
      Article({"Gro\xE1" "e Speicher, kleine Preise", "", "Hans Meier", "ab", " 88", " 5", "P95",
               "Korrektur in Heft 6", "Speicher Preise Festplatte"}),
      Article({"", "", "", "", "  1", " 1", "o70", "", ""}),
      Article({"Datenbankserver", "SQL f\x81r alle", "Karl M\x81ller, Hans Meier", "xy", "200", "11",
               "Q69", "", "Datenbank Server SQL"}),
      Article({"Drucker am Netz", "", "J\x94rg Schmidt", "ab", " 64", " 5", "O94", "",
               "Drucker Netzwerk"}),
      Article({"\xB8\xB9 @@\xB8 ##\xB9", "!!!", "(c) ###", "###", "999", "99", "p99",
               "Sonderzeichen", "@@@ \x9C\xBE\xFB"}),
  };
}

std::string SampleData(std::size_t bytes) {
  const std::vector<std::string> articles = SampleArticles();
  std::string data;
  // The size is tested only between rounds, so the result holds whole rounds of articles and is
  // longer than `bytes`, by up to one round. Even 0 gives one round.
  for (unsigned round = 0; data.size() <= bytes; ++round) {
    for (std::string article : articles) {
      // Vary the page number so that rounds differ.
      std::size_t page = 0;
      // Each step finds the next CR LF and moves past it, so four steps end at the start of the
      // fifth line, the page number.
      for (int line = 0; line < 4; ++line) page = article.find("\r\n", page) + 2;
      char digits[4];
      // Three characters for every round, so the replacement keeps the article's length and fits
      // `digits` with its NUL: round 7 gives "  7", round 1000 gives "  0".
      std::snprintf(digits, sizeof digits, "%3u", round % 1000);
      article.replace(page, 3, digits, 3);
      data += article;
    }
  }
  return data;
}

std::vector<SearchRequest> FixedRequests() {
  std::vector<SearchRequest> requests;
  auto text = [](char* field, std::size_t size, const char* value) {
    // strncpy fills the rest of the field with NULs, which wipes a longer earlier text, but the
    // last byte is never written; the field must already end in a NUL.
    std::strncpy(field, value, size - 1);
  };

  SearchRequest words = BuiltInPreset();
  text(words.keywordText, sizeof words.keywordText, "Speicher Netzwerk");
  requests.push_back(words);

  SearchRequest all{};
  text(all.keywordText, sizeof all.keywordText, "Datenbank");
  text(all.authorText, sizeof all.authorText, "Meier");
  text(all.editorText, sizeof all.editorText, "ab");
  text(all.issueText, sizeof all.issueText, "5");
  text(all.yearText, sizeof all.yearText, "94");
  all.magazine1 = all.magazine3 = 1;
  all.cumulative = all.chronological = all.showKeywords = 1;
  requests.push_back(all);

  SearchRequest names = BuiltInPreset();
  text(names.authorText, sizeof names.authorText, "M\x81ller Kr\x84mer");
  text(names.editorText, sizeof names.editorText, "xy");
  names.magazine1 = names.magazine3 = 0;
  names.showKeywords = 0;
  requests.push_back(names);

  SearchRequest dates = BuiltInPreset();
  text(dates.issueText, sizeof dates.issueText, "12");
  text(dates.yearText, sizeof dates.yearText, "95");
  dates.cumulative = 1;
  dates.wordwise = 0;
  text(dates.keywordText, sizeof dates.keywordText, "Server Festplatte Drucker Karte");
  requests.push_back(dates);

  requests.push_back(BuiltInPreset());  // no texts: no hits, no failure
  return requests;
}

std::string PackRegister(const std::string& dataPath) {
  std::string packed;
  for (const char* ext : kRegisterParts) {
    std::string path = dataPath;
    // The FRM part is the data file itself, so it keeps the path set above; the other six names
    // are derived from it.
    if (std::strcmp(ext, "FRM") != 0 && DerivedPath(dataPath, ext, path) != kOk) {
      Fail("data path without extension", __FILE__, __LINE__);
    }
    std::uint8_t length[4];
    if (!FileExists(path)) {
      // A missing file gets the marker, while an empty one gets length 0, so unpacking can leave
      // out the first and create the second.
      EncodeU32(length, kMissingPart);
      packed.append(reinterpret_cast<char*>(length), 4);
      continue;
    }
    std::string bytes = ReadBytes(path);
    EncodeU32(length, static_cast<std::uint32_t>(bytes.size()));
    packed.append(reinterpret_cast<char*>(length), 4);
    packed += bytes;
  }
  return packed;
}

void UnpackRegister(const std::uint8_t* data, std::size_t size, const std::string& dataPath) {
  for (const char* ext : kRegisterParts) {
    std::string path = dataPath;
    if (std::strcmp(ext, "FRM") != 0 && DerivedPath(dataPath, ext, path) != kOk) {
      Fail("data path without extension", __FILE__, __LINE__);
    }
    // Too few bytes for another length: size stays as it is, so every later part comes this way
    // too. The file must be deleted because an earlier input in the same process may have written
    // it under the same path.
    if (size < 4) {
      ::unlink(path.c_str());
      continue;
    }
    std::uint32_t length = DecodeU32(data);
    data += 4;
    size -= 4;
    if (length == kMissingPart) {
      ::unlink(path.c_str());
      continue;
    }
    // A length past the end is cut to what is left. With length 1000 and 10 bytes left, 10 are
    // written, size drops to 0 and the remaining parts are deleted.
    std::size_t take = length < size ? length : size;
    WriteBytes(path, data, take);
    data += take;
    size -= take;
  }
}

namespace {

// A sink that checks every line is a string and counts the lines; it stops
// the listing after `stopAfter` lines when that is not 0.
struct CountingSink {
  long lines = 0;
  long stopAfter = 0;
  LineSink Sink() {
    // The sink holds a pointer to this counter, so the counter must outlive the listing that uses
    // it.
    return [this](std::string_view line) {
      FUZZ_CHECK(line.size() < 4096);
      // The length is given because the set starts with a NUL, which would otherwise end the
      // literal at once.
      FUZZ_CHECK(line.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos);
      ++lines;
      // With stopAfter 3 the sink answers true, true, false: the third line is still counted.
      return stopAfter == 0 || lines < stopAfter;
    };
  }
};

void CheckLevels(const Database& db) {
  FUZZ_CHECK(db.search.level <= db.search.maxLevel);
  // At level 0 there is no hit level to check, so minLevel is not looked at. Above it, the current
  // level must have articles of its own, also after a step up or down.
  if (db.search.level == 0) return;
  FUZZ_CHECK(db.search.minLevel >= 1 && db.search.minLevel <= db.search.level);
  FUZZ_CHECK(db.search.histogram[db.search.level] != 0);
}

long HitsAt(const Database& db, bool cumulative) {
  // With counts 5, 2, 0, 1 for levels 0 to 3 and the current level 1, the plain answer is 2 and
  // the cumulative one 2 + 0 + 1 = 3.
  if (!cumulative) return db.search.histogram[db.search.level];
  long hits = 0;
  for (std::size_t level = db.search.level; level < db.search.histogram.size(); ++level) {
    hits += db.search.histogram[level];
  }
  return hits;
}

// The listing's status: kOk, kSearchStopped, or why it failed.
StatusCode List(Database& db, const SearchRequest& request, bool mustSucceed, long stopAfter) {
  CountingSink counter;
  counter.stopAfter = stopAfter;
  const StatusCode result = ListHits(db, counter.Sink(), request);
  // The sink stops only when asked to.
  FUZZ_CHECK(result != kSearchStopped || stopAfter != 0);
  if (mustSucceed) {
    FUZZ_CHECK(result == kOk || result == kSearchStopped);
    // The counts are compared only after a complete listing, since a stopped one has not reached
    // all its hits.
    if (result == kOk && db.search.level > 0) {
      FUZZ_CHECK(db.search.hitsListed == HitsAt(db, request.cumulative != 0));
    }
  }
  // Checked whatever the listing returned, so a failed listing must leave the search state fit for
  // this too.
  std::int32_t percent = MatchPercent(db, 100);
  FUZZ_CHECK(percent >= 0 && percent <= 100);
  return result;
}

}  // namespace

void SearchAndList(Database& db, const SearchRequest& request, bool mustSucceed) {
  if (RunSearch(db, request) != kOk) {
    FUZZ_CHECK(!mustSucceed);
    return;
  }
  FUZZ_CHECK(db.search.totalWeight <= 256);
  FUZZ_CHECK(db.search.level == db.search.maxLevel && db.search.level <= db.search.totalWeight);
  CheckLevels(db);
  // Every article falls into exactly one level, those without a match into level 0, so the levels
  // must add up to the article count. The sum is a long because it can exceed a single 16-bit
  // entry.
  long counted = 0;
  for (std::uint16_t h : db.search.histogram) counted += h;
  FUZZ_CHECK(counted == db.files.articleCount);

  // Only a register that need not succeed can return here: an unasked stop, or any failure under
  // mustSucceed, has already aborted inside List.
  if (List(db, request, mustSucceed, 0) != kOk) return;
  LevelDown(db);
  CheckLevels(db);
  if (List(db, request, mustSucceed, 0) != kOk) return;
  LevelUp(db);
  CheckLevels(db);
  // Steps down first, so that LevelToMax has a way to go when a lower level exists.
  LevelDown(db);
  LevelToMax(db);
  FUZZ_CHECK(db.search.level == db.search.maxLevel);
  // The third listing is cut off after three lines. A shorter one ends with kOk, so either status
  // is fine and the checks inside List are enough.
  static_cast<void>(List(db, request, mustSucceed, 3));
}

}  // namespace vesko::fuzz
