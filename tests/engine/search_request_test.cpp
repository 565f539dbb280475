/*
 * Pins the stored byte layout of a search request by comparing the encoder with bytes set by hand,
 * and checks that the decoder copes with text fields that are full to the end.
 */
#include "search_request.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vesko {
namespace {

TEST(SearchRequestLayout, BytesByHand) {
  SearchRequest request = BuiltInPreset();
  std::strcpy(request.keywordText, "Netz");
  std::strcpy(request.editorText, "ab");
  std::strcpy(request.yearText, "94");
  request.cumulative = 1;
  std::uint8_t bytes[kSearchRequestSize];
  EncodeSearchRequest(request, bytes);
  // Starting from zeros also checks what is not set below: the rest of each text field and the two
  // bytes between the last text, which ends at 190, and the flags at 192.
  std::uint8_t expected[kSearchRequestSize] = {};
  std::memcpy(expected, "Netz", 4);
  std::memcpy(expected + 160, "ab", 2);
  std::memcpy(expected + 180, "94", 2);
  // showKeywords, chronological, four magazines, wordwise, cumulative
  const int flags[8] = {1, 0, 1, 1, 1, 1, 1, 1};
  // Each flag takes four bytes, lowest first, so a 1 shows in the first of them.
  for (int i = 0; i < 8; ++i) expected[192 + 4 * i] = static_cast<std::uint8_t>(flags[i]);
  EXPECT_EQ(0, std::memcmp(bytes, expected, kSearchRequestSize));

  SearchRequest back = DecodeSearchRequest(bytes);
  EXPECT_STREQ(back.keywordText, "Netz");
  EXPECT_STREQ(back.yearText, "94");
  EXPECT_EQ(back.cumulative, 1);
  EXPECT_EQ(back.chronological, 0);
}

TEST(SearchRequestLayout, TextWithoutTerminatorIsCutAtTheFieldsEnd) {
  std::uint8_t bytes[kSearchRequestSize];
  // Leaves no zero byte anywhere, so each text must lose its last character to a terminator: 80
  // bytes give 79 characters, 10 give 9.
  std::memset(bytes, 'x', sizeof bytes);
  SearchRequest request = DecodeSearchRequest(bytes);
  EXPECT_EQ(std::strlen(request.keywordText), 79u);
  EXPECT_EQ(std::strlen(request.authorText), 79u);
  EXPECT_EQ(std::strlen(request.editorText), 9u);
  EXPECT_EQ(std::strlen(request.issueText), 9u);
  EXPECT_EQ(std::strlen(request.yearText), 9u);
  EXPECT_EQ(request.wordwise, 0x78787878);  // any value but 0 means on
}

}  // namespace
}  // namespace vesko
