#pragma once
// A read position over a UTF-8 text, handed to the dataset readers.
#include <string>
#include <string_view>

namespace velto {

class TextScanner {
 public:
  TextScanner() = default;
  explicit TextScanner(std::string text) : text_(std::move(text)) {}

  const std::string& string() const { return text_; }
  std::size_t scanLocation() const { return pos_; }
  void setScanLocation(std::size_t pos) { pos_ = pos < text_.size() ? pos : text_.size(); }
  bool isAtEnd() const { return pos_ >= text_.size(); }

  // Skips blank lines and blanks, then takes the text up to the next line end
  // (the line end itself is consumed). Empty at the end of the text.
  std::string_view nextLine() {
    skipBlankLines();
    return rawLine();
  }
  // The rest of the current line without skipping anything first.
  std::string_view rawLine() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
    std::string_view line(text_.data() + start, pos_ - start);
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return line;
  }
  void skipBlankLines() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\f' || text_[pos_] == '\v'))
      ++pos_;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace velto
