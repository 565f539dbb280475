// Deterministic test and demo registers in the article data file format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesko::demo {

// The bytes of a data file of `articles` articles: code page 850, CR LF, nine
// lines each, every article passing the data file check. The same arguments
// always give the same bytes.
std::string GenerateRegister(std::size_t articles, std::uint32_t seed = 1985);

}  // namespace vesko::demo
