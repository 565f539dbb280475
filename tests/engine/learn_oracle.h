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

#include "feature_coding.h"
#include "matrix_learner.h"

namespace vesko::test {

inline std::string U16(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

inline std::string U32(std::uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

inline std::string MatrixHeader(std::uint16_t k, std::uint16_t batches, std::uint32_t articles) {
  return "ZRMX" + U16(1000) + std::string(4, '\0') + U16(k) + U16(batches) +
         std::string(2, '\0') + U32(articles);
}

inline std::string IndexHeader(std::uint16_t version) {
  return "ZRMX" + U16(version) + std::string(14, '\0');
}

// Feature -> ascending 1-based article numbers.
using Postings = std::map<std::uint16_t, std::vector<std::uint16_t>>;

// One batch whose table starts at tablePos: K + 3 entries, then the postings.
inline std::string MatrixBatch(std::uint16_t k, std::uint32_t tablePos, std::uint32_t articles,
                               const Postings& lists) {
  auto put16 = [](std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto put32 = [&](std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
  };
  std::string table;
  std::string postings;
  table.reserve((k + 3u) * 4);
  std::uint32_t running = 0;
  auto it = lists.begin();
  for (std::uint32_t f = 0; f < k; ++f) {
    put32(table, running);
    if (it == lists.end() || it->first != f) continue;
    for (std::uint16_t article : it->second) put16(postings, article);
    running += static_cast<std::uint32_t>(it->second.size());
    ++it;
  }
  put32(table, running);
  put32(table, articles);
  put32(table, tablePos + (k + 3u) * 4 + running * 2);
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
  return MatrixHeader(k, 1, n) + MatrixBatch(k, 20, n, OraclePostings(articles, kind));
}

}  // namespace vesko::test
