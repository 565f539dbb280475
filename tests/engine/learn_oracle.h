// Test-side expectations for learned files: little-endian byte strings and a
// plain reference learner that works on whole lines, independently of the
// chunked learner, to give the single-batch files a data file must learn to.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "coding.h"
#include "feature_coding.h"
#include "matrix_learner.h"
#include "register_format.h"

namespace vesko::test {

inline std::string U16(std::uint32_t v) {
  std::string out;
  PutU16(out, static_cast<std::uint16_t>(v));
  return out;
}

inline std::string U32(std::uint32_t v) {
  std::string out;
  PutU32(out, v);
  return out;
}

inline std::string CompanionHeaderBytes(std::uint16_t version, std::uint16_t k,
                                        std::uint16_t batches, std::uint32_t articles) {
  std::uint8_t bytes[kHeaderSize];
  EncodeHeader(bytes, version, k, batches, articles);
  return std::string(reinterpret_cast<const char*>(bytes), kHeaderSize);
}

inline std::string MatrixHeader(std::uint16_t k, std::uint16_t batches, std::uint32_t articles) {
  return CompanionHeaderBytes(kMatrixVersion, k, batches, articles);
}

inline std::string IndexHeader(std::uint16_t version) {
  return CompanionHeaderBytes(version, 0, 0, 0);
}

// Feature -> ascending 1-based article numbers.
using Postings = std::map<std::uint16_t, std::vector<std::uint16_t>>;

// One batch whose table starts at tablePos: K + 3 entries, then the postings.
inline std::string MatrixBatch(std::uint16_t k, std::uint32_t tablePos, std::uint32_t articles,
                               const Postings& lists) {
  std::string table;
  std::string postings;
  table.reserve(BatchTableBytes(k));
  std::uint32_t running = 0;
  auto it = lists.begin();
  for (std::uint32_t f = 0; f < k; ++f) {
    PutU32(table, running);
    if (it == lists.end() || it->first != f) continue;
    for (std::uint16_t article : it->second) PutU16(postings, article);
    running += static_cast<std::uint32_t>(it->second.size());
    ++it;
  }
  PutU32(table, running);
  PutU32(table, articles);
  PutU32(table, static_cast<std::uint32_t>(BatchEnd(tablePos, k, running)));
  return table + postings;
}

using Lines = std::array<std::string, 9>;

// Nine CR LF lines per article; an incomplete tail is ignored.
inline std::vector<Lines> SplitArticles(const std::string& data) {
  std::vector<Lines> articles;
  std::size_t pos = 0;
  for (;;) {
    Lines article;
    for (std::string& line : article) {
      std::size_t end = data.find("\r\n", pos);
      if (end == std::string::npos) return articles;
      line = data.substr(pos, end - pos);
      pos = end + 2;
    }
    articles.push_back(article);
  }
}

inline std::set<std::uint16_t> OracleFeatures(const Lines& a, MatrixKind kind) {
  FeatureList list{};
  auto code = [&](const std::string& text) { CodeWordFeatures(text.data(), text.size(), list); };
  switch (kind) {
    case MatrixKind::TitleWords:
      code(a[0] + "\r\n" + a[1] + "\r");
      if (!a[8].empty()) code(a[8] + "\r");
      break;
    case MatrixKind::Names:
      if (!a[2].empty()) code(a[2] + "\r");
      if (!a[3].empty()) code(SpreadEditorCode(a[3]) + "\r");
      break;
    case MatrixKind::IssueYear: {
      std::string text = a[5] + "\r\n" + a[6] + "\r";
      CodeNumberFeatures(text.data(), text.size(), list);
      break;
    }
  }
  std::set<std::uint16_t> features;
  for (int i = 0; i < list.count; ++i) {
    if (list.codes[i] < FeatureCountFor(kind)) features.insert(list.codes[i]);
  }
  return features;
}

inline Postings OraclePostings(const std::vector<Lines>& articles, MatrixKind kind) {
  Postings lists;
  for (std::size_t i = 0; i < articles.size(); ++i) {
    for (std::uint16_t f : OracleFeatures(articles[i], kind)) {
      lists[f].push_back(static_cast<std::uint16_t>(i + 1));
    }
  }
  return lists;
}

// The single-batch matrix file of a data file (header only when it holds no
// article).
inline std::string OracleMatrix(const std::string& data, MatrixKind kind) {
  std::vector<Lines> articles = SplitArticles(data);
  std::uint16_t k = FeatureCountFor(kind);
  auto n = static_cast<std::uint32_t>(articles.size());
  if (n == 0) return MatrixHeader(k, 0, 0);
  return MatrixHeader(k, 1, n) + MatrixBatch(k, kFirstBatchTable, n, OraclePostings(articles, kind));
}

}  // namespace vesko::test
