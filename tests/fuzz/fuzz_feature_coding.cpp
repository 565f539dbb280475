// The feature coders on arbitrary query texts, whole and cut the way the
// search form's fields cut them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "feature_coding.h"
#include "fuzz_support.h"
#include "search.h"

using namespace vesko;
using namespace vesko::fuzz;

namespace {

// Codes an exact-size copy, so that a read past `length` is caught.
FeatureList Code(void (*coder)(const char*, std::size_t, FeatureList&), const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.data(), text.size());
  FeatureList list;
  list.count = 0;
  coder(copy.get(), text.size(), list);
  FUZZ_CHECK(list.count <= kFeatureCapacity);
  FUZZ_CHECK(list.count <= text.size());
  return list;
}

void CheckWords(const std::string& text) {
  FeatureList words = Code(CodeWordFeatures, text);
  FeatureList trigrams = Code(CodeTrigramFeatures, text);
  // Two codes may pass K: a letter of class 41 after another, before 0xB8 or 0xB9.
  for (int i = 0; i < words.count; ++i) FUZZ_CHECK(words.codes[i] < kTextFeatureCount + 2);
  for (int i = 0; i < trigrams.count; ++i) FUZZ_CHECK(trigrams.codes[i] < kTextFeatureCount + 2);
  if (text.size() <= kFeatureCapacity) {
    FUZZ_CHECK(trigrams.count == (text.size() > 2 ? text.size() - 2 : 0));
  }
}

void CheckNumbers(const std::string& text) {
  FeatureList numbers = Code(CodeNumberFeatures, text);
  FUZZ_CHECK(numbers.count % 2 == 0 || numbers.count == kFeatureCapacity);
  for (int i = 0; i < numbers.count; ++i) FUZZ_CHECK(numbers.codes[i] <= 231);
}

// A query field as the search codes it: the text up to its NUL, at most
// field - 1 bytes, then a blank and a line feed.
std::string Field(const std::string& input, std::size_t field) {
  std::string text = input.substr(0, std::min(input.size(), field - 1));
  return text.substr(0, std::strlen(text.c_str())) + " \n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckWords(input);
  CheckNumbers(input);

  const std::string spread = SpreadEditorCode(input);
  FUZZ_CHECK(spread.size() == (size == 0 ? 0 : 2 * size - 1));
  CheckWords(spread);

  // The search's own texts: keyword and author (80 bytes), editor, issue and
  // year (10 bytes), with the features they can add to one query.
  std::size_t weight = 0;
  const std::string keyword = Field(input, 80);
  FeatureList list = Code(CodeWordFeatures, keyword);
  weight += std::max<std::size_t>(list.count, Code(CodeTrigramFeatures, keyword).count) * 2;
  const std::string editorText = Field(input, 10);
  const std::string editor =
      SpreadEditorCode(editorText.substr(0, editorText.size() - 2)) + " \n";
  weight += Code(CodeWordFeatures, editor).count * kEditorWeight;
  const std::string issue = PrepareIssueText(editorText.substr(0, editorText.size() - 2)) + " \n";
  weight += Code(CodeNumberFeatures, issue).count * kIssueWeight;
  const std::string year = PrepareYearText(editorText.substr(0, editorText.size() - 2)) + " \n";
  weight += Code(CodeNumberFeatures, year).count * kYearWeight;
  // The score levels end at 256; no request may weigh more.
  FUZZ_CHECK(weight <= 256);
  return 0;
}
