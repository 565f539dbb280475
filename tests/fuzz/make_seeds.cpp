// Writes the seed corpus of every fuzz target: OUTDIR/<target>/seed-<n>.
// The registers among them are learned by the engine itself.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data_check.h"
#include "fuzz_support.h"
#include "learning.h"
#include "search_request.h"
#include "saved_settings.h"

using namespace vesko;
using namespace vesko::fuzz;

namespace {

// Seeds are numbered from 0 and overwrite files of the same name. Existing folders are kept, so
// seeds with higher numbers from an earlier run stay.
void WriteSeeds(const std::string& dir, const std::vector<std::string>& seeds) {
  std::filesystem::create_directories(dir);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    WriteBytes(dir + "/seed-" + std::to_string(i), seeds[i]);
  }
}

std::string Join(const std::vector<std::string>& articles) {
  std::string data;
  for (const std::string& article : articles) data += article;
  return data;
}

// Learning creates the companion files beside the data file, and packing then collects them all.
// The name needs an extension, because the companion paths are derived by it, and each register
// takes its own name so their files do not mix.
std::string LearnedRegister(const std::string& name, const std::string& data) {
  const std::string path = ScratchPath(name);
  WriteBytes(path, data);
  if (LearnRegister(path, LearnObserver{}) != kOk) Fail("sample register", __FILE__, __LINE__);
  return PackRegister(path);
}

std::string Settings(const SearchRequest& preset) {
  std::string bytes;
  SavedSettings settings = BuiltInSettings();
  std::strcpy(settings.registerPath, "/home/leser/register/ZEITSCHR.FRM");
  settings.preset = preset;
  settings.windowX = 40;
  settings.windowY = 60;
  FATTRS font;
  // A FATTRS carries its own size in this field, so it is set along with the font's name and
  // measures.
  font.usRecordLength = kFattrsSize;
  std::strcpy(font.szFacename, "Courier");
  font.lMaxBaselineExt = 16;
  font.lAveCharWidth = 8;
  // EncodeSettings writes through a bare pointer, so the string must have its full size before the
  // call.
  bytes.resize(kSettingsFileSize);
  EncodeSettings(settings, font, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  const std::vector<std::string> articles = SampleArticles();
  const std::string sample = Join(articles);
  const std::string& first = articles.front();

  // These seeds are plain data files without a set-up byte: the whole sample, then one article
  // alone, with a trailing 0x1A, with an extra empty line, and cut 20 bytes short. The one with
  // 600 x's replaces the title line, so the article still has nine lines.
  WriteSeeds(out + "/fuzz_data_check",
             {sample, first, first + "\x1A", first + "\r\n",
              first.substr(0, first.size() - 20),
              std::string(600, 'x') + "\r\n" + first.substr(first.find('\n') + 1),
              // Past one read-ahead buffer, so lines straddle a refill.
              SampleData(kLineBufferSize + 4000),
              // A NUL in a title.
              first + articles[1].substr(0, 8) + '\0' + articles[1].substr(8)});

  // The first byte is the target's set-up byte: 0 learns with the one-chunk limit, 1 also puts the
  // valid block in front, 2 keeps the normal limit. Bits 2 to 7 are 0 in each, so no seed stops
  // the learning. The NUL is built with std::string(1, '\0') because a literal starting with one
  // would count as empty.
  WriteSeeds(out + "/fuzz_learn",
             {std::string(1, '\0') + sample, std::string(1, '\2') + first,
              std::string(1, '\1') + articles[1] + articles[7], std::string(1, '\0') + "\x1A",
              std::string(1, '\0') + first.substr(0, first.size() - 3),
              // A NUL in a title, a lone CR in a title: lines the check refuses.
              std::string(1, '\0') + first + articles[1].substr(0, 8) + '\0' + articles[1].substr(8),
              std::string(1, '\0') + first.substr(0, 8) + '\r' + first.substr(8)});

  WriteSeeds(out + "/fuzz_register",
             {LearnedRegister("SAMPLE.FRM", sample), LearnedRegister("MORE.FRM", SampleData(6000))});

  std::vector<std::string> settings;
  // One settings file for each fixed request, since the settings target searches with the preset
  // it has read.
  for (const SearchRequest& request : FixedRequests()) settings.push_back(Settings(request));
  // A file cut to its first 100 bytes; the target expects the reader to return kOk for short files
  // as well.
  settings.push_back(Settings(BuiltInPreset()).substr(0, 100));
  WriteSeeds(out + "/fuzz_settings", settings);

  WriteSeeds(out + "/fuzz_feature_coding",
             {"abc\r", "a1b1c", "Speicher Netzwerk", " 5", "J94", "12\r\nO94\r", "##\xB8 @@\xB9",
              "M\x81ller, Kr\x84mer", std::string(79, 'a'), "a b c d e f g h i j k l m n o p",
              "A0A0A0A0A0"});
  // The first byte goes with the form of the rest: 0 stands before RIS records, 1 before JSON and
  // 2 before text with TeX markup.
  WriteSeeds(out + "/fuzz_bib_import",
             {std::string(1, '\0') + "TY  - JOUR\r\nAU  - Heide, Karl von der\r\nTI  - Titel\r\nT2  - Untertitel\r\n"
              "JF  - Orb\r\nPY  - 1994\r\nIS  - 3-4\r\nSP  - 12\r\nKW  - a\r\nER  - \r\n",
              std::string(1, '\0') + "TY  - JOUR\nT2  - Journal\nPY  - 2001///\nSP  - 999\nER  -\nTY  - BOOK\n",
              "\1" "[{\"id\": \"a\", \"type\": \"article-journal\", \"title\": \"T\", \"author\": "
              "[{\"family\": \"M\\u00fcller\", \"given\": \"J\"}, {\"literal\": \"X\"}], "
              "\"container-title\": \"Qu\", \"issued\": {\"date-parts\": [[1999, 2]]}, "
              "\"issue\": 7, \"page\": \"5-9\", \"custom\": {\"editor-sign\": \"abcdefgh\"}}]",
              "\1" "{\"type\": \"article-magazine\", \"container-title\": \"journal\", "
              "\"issued\": {\"raw\": \"1970\"}}",
              "\2J{\\\"o}rg M\\\"{u}ller \\ss{} \\c c -- ``x'' \\emph{a} {\\\"\\i} \\v{C}ech $x_1$ \\%~\\&"});
  return 0;
}
