/*
 * Declares the tokenizer's class table, its syntax switches and its token codes. The CT_* bits are
 * powers of two, so one table entry can hold several classes. Token types share one integer with
 * the characters themselves, so each named type is either negative or equal to a character: TT_EOL
 * is a line feed, TT_STRING a double quote and TT_CHAR a single quote. Syntax settings last across
 * NextToken calls, so they belong before the first read.
 */
#pragma once
// Cuts a text into numbers, words, quoted strings, single characters, line
// ends and the end of text, with a changeable class per character.
#include <array>
#include <cstdint>
#include <string>

namespace velto {

class StringTokenizer {
 public:
  // This is the highest code point the table covers; larger ones are treated as word characters.
  static constexpr std::int64_t NCHAR = 255;
  static constexpr std::int64_t CT_WHITESPACE = 1;
  static constexpr std::int64_t CT_DIGIT = 2;
  static constexpr std::int64_t CT_ALPHA = 4;
  static constexpr std::int64_t CT_QUOTES = 8;
  static constexpr std::int64_t CT_COMMENTS = 16;
  static constexpr std::int64_t TT_EOF = -1;
  static constexpr std::int64_t TT_EOL = 10;
  static constexpr std::int64_t TT_INTEGER = -2;
  static constexpr std::int64_t TT_REAL = -3;
  static constexpr std::int64_t TT_WORD = -4;
  static constexpr std::int64_t TT_STRING = 34;
  static constexpr std::int64_t TT_CHAR = 39;

  // Starts with an empty table and an empty text. The text constructor also applies the default
  // syntax.
  StringTokenizer() { m_ctType.fill(0); }
  explicit StringTokenizer(std::string text) : StringTokenizer() { stringTokenizer(std::move(text)); }

  void stringTokenizer(std::string text);
  void ResetSyntax() { m_ctType.fill(0); }
  void WordChars(std::int64_t low, std::int64_t high);
  void WhiteSpaceChars(std::int64_t low, std::int64_t high);
  void OrdinaryChars(std::int64_t low, std::int64_t high);
  void OrdinaryChar(std::int64_t ch);
  void CommentChar(std::int64_t ch);
  void QuoteChar(std::int64_t ch);
  void ParseNumbers();
  void EolIsSignificant(bool flag) { m_bEolIsSignificant = flag; }
  void SlStComments(bool flag) { m_bSlStComments = flag; }
  void SlSlComments(bool flag) { m_bSlSlComments = flag; }
  void LowerCaseMode(bool flag) { m_bForceLower = flag; }
  void PascalComments(bool flag) { m_bPascalComments = flag; }

  std::int64_t NextToken();
  void PushBack() { m_bPushedBack = true; }
  std::int64_t getTType() const { return m_tType; }
  double GetNumValue() const { return m_dVal; }
  std::string GetStrValue() const;
  const std::string& sval() const { return m_sVal; }
  std::int64_t LineNo() const { return m_iLineNo; }
  // The next code point; 0 at the end of the text (not advancing there).
  std::int64_t GetChar();

 private:
  std::int64_t classOf(std::int64_t c) const;
  void appendCodePoint(std::string& out, std::int64_t c) const;
  std::int64_t skipToLineEnd();

  std::string m_sString;
  // The comment styles here are recognised by default and do not depend on the class table.
  bool m_bSlSlComments = true;
  bool m_bSlStComments = true;
  bool m_bPascalComments = true;
  bool m_bEolIsSignificant = false;
  bool m_bForceLower = false;
  bool m_bPushedBack = false;
  // Starts as a blank, which the default syntax treats as whitespace, so the first NextToken goes
  // straight on to reading the text.
  std::int64_t m_peekc = ' ';
  std::array<std::int64_t, 256> m_ctType{};
  std::int64_t m_tType = 0;
  std::string m_sVal;
  double m_dVal = 0;
  // This is a byte offset into m_sString, not a count of characters.
  std::size_t m_iChar = 0;
  std::size_t m_lastCharBytes = 0;
  std::int64_t m_iLineNo = 1;
};

}  // namespace velto
