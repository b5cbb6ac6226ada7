#pragma once
// UTF-8 conversion and the character classes the expression scanners share.
#include <string>
#include <string_view>

namespace velto::expr::unicode {

// Malformed UTF-8 becomes U+FFFD, one per bad byte.
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view scalars);
std::string encode(char32_t scalar);

bool isWhitespace(char32_t c);
bool isQuote(char32_t c);
bool isDigit(char32_t c);
bool isHexDigit(char32_t c);
bool isIdentifierHead(char32_t c);
bool isIdentifierContinuation(char32_t c);
bool isOperatorCharacter(char32_t c);
// Combining marks that may continue an identifier and stay unescaped in names.
bool isCombiningMark(char32_t c);

}  // namespace velto::expr::unicode
