// Writes a learned register straight from a list of articles, independently of
// the learner: the test's own reading of the companion file layouts.
#pragma once

#include <string>
#include <vector>

namespace vesko::test {

// Writes path (the data file) and its six companion files. Each element of
// articles is one article's bytes (nine CR LF lines). The matrices are split
// into `batches` batches of about equal article counts.
void BuildRegister(const std::string& path, const std::vector<std::string>& articles,
                   int batches = 1);

}  // namespace vesko::test
