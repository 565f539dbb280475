// Code page 850 <-> UTF-8 for terminal input and output.
#pragma once

#include <string>
#include <string_view>

namespace vesko {

std::string Cp850ToUtf8(std::string_view bytes);
// Characters code page 850 lacks, and malformed UTF-8, become '?'.
std::string Utf8ToCp850(std::string_view text);

}  // namespace vesko
