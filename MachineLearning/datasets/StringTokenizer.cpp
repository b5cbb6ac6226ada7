/*
 * Tokenizes a UTF-8 string using a 256-entry class table that marks whitespace, digits, word
 * characters, quotes and comment starters. NextToken reads one code point ahead and keeps it in
 * m_peekc between calls. Each token leaves its type in m_tType and its value in m_sVal or m_dVal,
 * and GetStrValue renders these as text. The setup in stringTokenizer has to run first: the table
 * starts all zero, and every character would then come back as its own token.
 */
#include "MachineLearning/datasets/StringTokenizer.h"

#include <unicode/uchar.h>

#include "platform/core/Utf8.h"
#include "platform/core/Format.h"

namespace velto {

void StringTokenizer::stringTokenizer(std::string text) {
  m_sString = std::move(text);
  ResetSyntax();
  ParseNumbers();
  WordChars('a', 'z');
  WordChars('A', 'Z');
  WordChars(',', ',');
  // Table entries 160 to 255 cover the code points U+00A0 to U+00FF, since GetChar returns code
  // points. Anything higher counts as a word character through classOf.
  WordChars(160, 255);
  QuoteChar('"');
  QuoteChar('\'');
  // With the class cleared, these characters come back as single-character tokens.
  OrdinaryChar('-');
  OrdinaryChar('(');
  OrdinaryChar(')');
  // Only the blank is whitespace. A line feed therefore comes back as a token of its own, with
  // value 10, which equals TT_EOL.
  WhiteSpaceChars(' ', ' ');
}

void StringTokenizer::WordChars(std::int64_t low, std::int64_t high) {
  // The range is clamped to 0..NCHAR, and the bits are or-ed in, so one character can carry
  // several classes.
  for (std::int64_t c = std::max<std::int64_t>(low, 0); c <= std::min(high, NCHAR); ++c)
    m_ctType[static_cast<std::size_t>(c)] |= CT_ALPHA;
}
void StringTokenizer::WhiteSpaceChars(std::int64_t low, std::int64_t high) {
  for (std::int64_t c = std::max<std::int64_t>(low, 0); c <= std::min(high, NCHAR); ++c)
    m_ctType[static_cast<std::size_t>(c)] |= CT_WHITESPACE;
}
void StringTokenizer::OrdinaryChars(std::int64_t low, std::int64_t high) {
  for (std::int64_t c = std::max<std::int64_t>(low, 0); c <= std::min(high, NCHAR); ++c)
    m_ctType[static_cast<std::size_t>(c)] = 0;
}
void StringTokenizer::OrdinaryChar(std::int64_t ch) {
  if (ch >= 0 && ch <= NCHAR) m_ctType[static_cast<std::size_t>(ch)] = 0;
}
void StringTokenizer::CommentChar(std::int64_t ch) {
  if (ch >= 0 && ch <= NCHAR) m_ctType[static_cast<std::size_t>(ch)] = CT_COMMENTS;
}
void StringTokenizer::QuoteChar(std::int64_t ch) {
  if (ch >= 0 && ch <= NCHAR) m_ctType[static_cast<std::size_t>(ch)] = CT_QUOTES;
}
void StringTokenizer::ParseNumbers() {
  // Only 0 to 9 are marked, so a number token starts at a digit; NextToken handles a decimal point
  // inside the number itself.
  for (char c = '0'; c <= '9'; ++c) m_ctType[static_cast<std::size_t>(c)] |= CT_DIGIT;
}

std::int64_t StringTokenizer::classOf(std::int64_t c) const {
  // A negative value, such as TT_EOF, belongs to no class.
  if (c < 0) return 0;
  if (c > NCHAR) return CT_ALPHA;  // code points beyond the table are word characters
  return m_ctType[static_cast<std::size_t>(c)];
}

// Reads code points, so text in any script goes through (a malformed byte is
// read as U+FFFD, a word character).
std::int64_t StringTokenizer::GetChar() {
  if (m_iChar >= m_sString.size()) {
    m_lastCharBytes = 0;
    return 0;
  }
  const auto b0 = static_cast<unsigned char>(m_sString[m_iChar]);
  // The length comes from the lead byte: 0xC3 has the top bits 110, so its length is 2. A
  // continuation byte or an invalid lead byte gives 0.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  std::int64_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  // A bad lead byte, or a sequence cut off by the end of the text, consumes just one byte, so the
  // next call starts again at the following byte.
  if (len == 0 || m_iChar + len > m_sString.size()) {
    ++m_iChar;
    m_lastCharBytes = 1;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(m_sString[m_iChar + k]);
    if ((b & 0xC0) != 0x80) {
      ++m_iChar;
      m_lastCharBytes = 1;
      return 0xFFFD;
    }
    // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  m_iChar += len;
  // This is remembered so that NextToken can step back by exactly one character.
  m_lastCharBytes = len;
  return cp;
}

void StringTokenizer::appendCodePoint(std::string& out, std::int64_t c) const {
  if (m_bForceLower) c = u_tolower(static_cast<UChar32>(c));
  appendUtf8(out, static_cast<std::uint32_t>(c));
}

std::int64_t StringTokenizer::skipToLineEnd() {
  std::int64_t c;
  do {
    c = GetChar();
  } while (c != '\n' && c != '\r' && !(c == 0 && m_iChar >= m_sString.size()));
  return c;
}

std::int64_t StringTokenizer::NextToken() {
  // After PushBack the same type is returned again, and m_sVal and m_dVal still hold that token's
  // values.
  if (m_bPushedBack) {
    m_bPushedBack = false;
    return m_tType;
  }
  std::int64_t c = m_peekc;
  m_sVal.clear();
  if (c < 0) return m_tType = TT_EOF;

  while (classOf(c) & CT_WHITESPACE) {
    if (c == '\n') {
      ++m_iLineNo;
      // When line ends are significant, a line feed is returned as TT_EOL and a blank is planted
      // as look-ahead, so the next call reads on.
      if (m_bEolIsSignificant) {
        m_peekc = ' ';
        return m_tType = TT_EOL;
      }
      c = GetChar();
    } else if (c == '\r') {
      ++m_iLineNo;
      c = GetChar();
      // A \r\n pair counts as one line end.
      if (c == '\n') c = GetChar();
      if (m_bEolIsSignificant) {
        m_peekc = c;
        return m_tType = TT_EOL;
      }
    } else {
      c = GetChar();
    }
  }
  const std::int64_t ctype = classOf(c);

  if (ctype & CT_DIGIT) {
    bool negative = false;
    if (c == '-') {
      c = GetChar();
      if (c != '.' && !(c >= '0' && c <= '9')) {
        m_peekc = c;
        return m_tType = '-';
      }
      negative = true;
    }
    double v = 0;
    bool seenPoint = false;
    int decimals = 0;
    // Digits accumulate as a whole number and are scaled afterwards: 12.50 gives v = 1250 and
    // decimals = 2, so the result is 12.5 as TT_REAL.
    for (;;) {
      if (c == '.' && !seenPoint) {
        seenPoint = true;
      } else if (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<double>(c - '0');
        if (seenPoint) ++decimals;
      } else {
        break;
      }
      c = GetChar();
    }
    m_peekc = c;
    if (decimals > 0) {
      double denom = 1;
      for (int k = 0; k < decimals; ++k) denom *= 10;
      m_dVal = negative ? -v / denom : v / denom;
      return m_tType = TT_REAL;
    }
    m_dVal = negative ? -v : v;
    if (seenPoint) {
      // A point without digits after it is given back as the next token.
      m_iChar -= m_lastCharBytes;
      m_peekc = '.';
    }
    return m_tType = TT_INTEGER;
  }

  if (ctype & CT_ALPHA) {
    do {
      appendCodePoint(m_sVal, c);
      c = GetChar();
    } while (classOf(c) & (CT_ALPHA | CT_DIGIT));
    m_peekc = c;
    if (c == '&' || c == '(' || c == ')' || c == '[' || c == ']') return m_tType = c;
    return m_tType = TT_WORD;
  }

  if (ctype & CT_COMMENTS) {
    m_peekc = skipToLineEnd();
    // The comment text is dropped and tokenizing resumes with the line end as look-ahead, at the
    // cost of one recursion per comment.
    return NextToken();
  }

  if (ctype & CT_QUOTES) {
    // The type of a quoted token is its opening quote character, 34 (TT_STRING) or 39 (TT_CHAR),
    // and m_sVal holds the contents.
    m_tType = c;
    m_peekc = ' ';
    std::int64_t d = GetChar();
    while (d != m_tType && d != '\n' && d != '\r' && !(d == 0 && m_iChar >= m_sString.size())) {
      if (d == '\\') {
        d = GetChar();
        switch (d) {
          case 'a': d = 7; break;
          case 'b': d = 8; break;
          case 'f': d = 12; break;
          case 'n': d = 10; break;
          case 'r': d = 13; break;
          case 't': d = 9; break;
          case 'v': d = 11; break;
          default:
            // An escape takes up to three octal digits, so \101 gives 65. A non-octal character
            // after the first digit is unread.
            if (d >= '0' && d <= '7') {
              std::int64_t code = d - '0';
              for (int k = 0; k < 2; ++k) {
                const std::int64_t e = GetChar();
                if (e >= '0' && e <= '7') {
                  code = code * 8 + (e - '0');
                } else {
                  m_iChar -= m_lastCharBytes;
                  break;
                }
              }
              d = code & 0xFF;
            }
        }
      }
      appendCodePoint(m_sVal, d);
      d = GetChar();
    }
    return m_tType;
  }

  if (c == '/' && (m_bSlSlComments || m_bSlStComments)) {
    c = GetChar();
    if (c == '/' && m_bSlSlComments) {
      m_peekc = skipToLineEnd();
      return NextToken();
    }
    if (c == '*' && m_bSlStComments) {
      std::int64_t prev = 0;
      for (;;) {
        c = GetChar();
        // A block comment that is never closed ends the text with TT_EOF.
        if (c == 0 && m_iChar >= m_sString.size()) return m_tType = TT_EOF;
        if (c == '\n') ++m_iLineNo;
        if (prev == '*' && c == '/') break;
        prev = c;
      }
      m_peekc = ' ';
      return NextToken();
    }
    // A lone slash is a token of its own, and the character read after it is kept as look-ahead.
    m_peekc = c;
    return m_tType = '/';
  }

  if (c == '{' && m_bPascalComments) {
    do {
      c = GetChar();
    } while (c != '}' && !(c == 0 && m_iChar >= m_sString.size()));
    m_peekc = ' ';
    return NextToken();
  }

  m_peekc = ' ';
  return m_tType = c;
}

std::string StringTokenizer::GetStrValue() const {
  if (m_tType == TT_EOL) return "EOL";
  if (m_tType == TT_EOF) return "EOF";
  if (m_tType == TT_WORD || m_tType == TT_STRING) return m_sVal;
  if (m_tType == TT_INTEGER || m_tType == TT_REAL) return text::format("%f", m_dVal);
  std::string out = "'";
  // Any other type is a character token and is shown in single quotes.
  appendCodePoint(out, m_tType);
  return out + "'";
}

}  // namespace velto
