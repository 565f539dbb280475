// The fixed query set of the search benchmarks: what a user of a computing
// magazine register types in a day. Texts are code page 850.
#pragma once

#include <cstring>

#include "search_request.h"

namespace vesko::bench {

struct Query {
  const char* name;
  const char* keyword;
  const char* author;
  const char* editor;
  const char* issue;
  const char* year;
  bool wordwise;
};

inline constexpr Query kQueries[] = {
    {"word Netzwerk", "Netzwerk", "", "", "", "", true},
    {"word Compiler", "Compiler", "", "", "", "", true},
    {"word Speicher", "Speicher", "", "", "", "", true},
    {"word Datenbank", "Datenbank", "", "", "", "", true},
    {"word Grafik", "Grafik", "", "", "", "", true},
    {"word Bluetooth", "Bluetooth", "", "", "", "", true},
    {"two words wordwise", "Netzwerk Treiber", "", "", "", "", true},
    {"two words trigrams", "Netzwerk Treiber", "", "", "", "", false},
    {"two words wordwise 2", "Compiler Optimierung", "", "", "", "", true},
    {"two words trigrams 2", "Compiler Optimierung", "", "", "", "", false},
    {"part of a word", "daten", "", "", "", "", false},
    {"author surname", "", "Meier", "", "", "", true},
    {"author full name", "", "Hans M\x81ller", "", "", "", true},
    {"editor", "", "", "ab", "", "", true},
    {"issue and year", "", "", "", "5", "94", true},
    {"year", "", "", "", "", "12", true},
    {"keyword and year", "Speicher", "", "", "", "94", true},
    {"keyword and author", "Grafik", "Schulze", "", "", "", true},
    {"keyword, editor, year", "Netzwerk", "", "tk", "", "99", true},
    {"everything", "Echtzeit Betriebssystem", "Koch", "ps", "11", "93", true},
};

// The request the search dialog would send for `q`, its other settings the
// built-in ones.
inline SearchRequest RequestFor(const Query& q) {
  SearchRequest r = BuiltInPreset();
  std::strncpy(r.keywordText, q.keyword, sizeof r.keywordText - 1);
  std::strncpy(r.authorText, q.author, sizeof r.authorText - 1);
  std::strncpy(r.editorText, q.editor, sizeof r.editorText - 1);
  std::strncpy(r.issueText, q.issue, sizeof r.issueText - 1);
  std::strncpy(r.yearText, q.year, sizeof r.yearText - 1);
  r.wordwise = q.wordwise;
  return r;
}

}  // namespace vesko::bench
