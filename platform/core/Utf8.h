#pragma once
// UTF-8 to Unicode scalars and back. Malformed input (bad bytes, overlong
// forms, surrogates, values past U+10FFFF) reads as U+FFFD, one per bad byte.
#include <string>
#include <string_view>

namespace velto {

std::u32string decodeUtf8(std::string_view utf8);
std::string encodeUtf8(std::u32string_view scalars);
// Appends one scalar; a value that is no scalar is written as U+FFFD.
void appendUtf8(std::string& out, char32_t scalar);

}  // namespace velto
