/*
 * Classifies code points for the expression scanners by testing them against inclusive range
 * tables, and forwards UTF-8 conversion to the platform core helpers. Identifier continuation is
 * built from identifier head, decimal digits and combining marks, so widening the head table also
 * widens what may continue a name. 0xAD sits in both the head table and the operator table, so
 * both predicates accept it.
 */
#include "expression/Unicode.h"

#include "platform/core/Utf8.h"

namespace velto::expr::unicode {

namespace {
struct Range {
  // Both bounds are inclusive, and a range whose lo is above hi matches nothing.
  char32_t lo, hi;
};
template <std::size_t N>
bool inRanges(char32_t c, const Range (&ranges)[N]) {
  for (const auto& r : ranges)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

constexpr Range kIdentifierHead[] = {
    {'#', '#'},       {'$', '$'},       {0x40, 0x40},     {'_', '_'},       {'A', 'Z'},       {'a', 'z'},
    {0xA8, 0xA8},     {0xAA, 0xAA},     {0xAD, 0xAD},     {0xAF, 0xAF},     {0xB2, 0xB5},     {0xB7, 0xBA},
    {0xBC, 0xBE},     {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0xFF},     {0x100, 0x2FF},   {0x370, 0x167F},
    {0x1681, 0x180D}, {0x180F, 0x1DBF}, {0x1E00, 0x1FFF}, {0x200B, 0x200D}, {0x202A, 0x202E}, {0x203F, 0x2040},
    {0x2054, 0x2054}, {0x2060, 0x206F}, {0x2070, 0x20CF}, {0x2100, 0x218F}, {0x2460, 0x24FF}, {0x2776, 0x2793},
    {0x2C00, 0x2DFF}, {0x2E80, 0x2FFF}, {0x3004, 0x3007}, {0x3021, 0x302F}, {0x3031, 0x303F}, {0x3040, 0xD7FF},
    {0xF900, 0xFD3D}, {0xFD40, 0xFDCF}, {0xFDF0, 0xFE1F}, {0xFE30, 0xFE44}, {0xFE47, 0xFFFD},
};

constexpr Range kCombining[] = {{0x300, 0x36F}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}};

constexpr Range kOperator[] = {
    {'/', '/'},       {'=', '='},       {0xAD, 0xAD},     {'+', '+'},       {'!', '!'},       {'*', '*'},
    {'%', '%'},       {'<', '<'},       {'>', '>'},       {'&', '&'},       {'|', '|'},       {'^', '^'},
    {'~', '~'},       {'?', '?'},       {':', ':'},       {0xA1, 0xA7},     {0xA9, 0xA9},     {0xAB, 0xAB},
    {0xAC, 0xAC},     {0xAE, 0xAE},     {0xB0, 0xB0},     {0xB1, 0xB1},     {0xB6, 0xB6},     {0xBB, 0xBB},
    {0xBF, 0xBF},     {0xD7, 0xD7},     {0xF7, 0xF7},     {0x2016, 0x2017}, {0x2020, 0x2027}, {0x2030, 0x203E},
    {0x2041, 0x2053}, {0x2055, 0x205E}, {0x2190, 0x23FF}, {0x2500, 0x2775}, {0x2794, 0x2BFF}, {0x2E00, 0x2E7F},
    {0x3001, 0x3003}, {0x3008, 0x3030},
};
}  // namespace

std::u32string decode(std::string_view utf8) { return decodeUtf8(utf8); }
std::string encode(char32_t scalar) {
  // Starts empty, so the result is exactly the UTF-8 bytes of this one scalar.
  std::string out;
  appendUtf8(out, scalar);
  return out;
}
std::string encode(std::u32string_view scalars) { return encodeUtf8(scalars); }

// Only these three ASCII controls and the space count; other Unicode spaces do not.
bool isWhitespace(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }
bool isQuote(char32_t c) { return c == 0x60 || c == 0x27 || c == 0x22; }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char32_t c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool isIdentifierHead(char32_t c) {
  if (inRanges(c, kIdentifierHead)) return true;
  // Planes 1 to 14: N0000 to NFFFD.
  const char32_t plane = c >> 16;
  // Example: 0x1F600 has plane 1 and low half 0xF600, so it is true. 0x2FFFE fails on its low half
  // 0xFFFE. 0xF0000 is plane 15, so it is false.
  return plane >= 1 && plane <= 14 && (c & 0xFFFF) <= 0xFFFD;
}

bool isCombiningMark(char32_t c) { return inRanges(c, kCombining); }

// Digits and combining marks may follow a head but can never start a name.
bool isIdentifierContinuation(char32_t c) { return isIdentifierHead(c) || isDigit(c) || isCombiningMark(c); }

bool isOperatorCharacter(char32_t c) { return inRanges(c, kOperator); }

}  // namespace velto::expr::unicode
