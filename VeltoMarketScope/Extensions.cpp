/*
 * Converts colours to and from hexadecimal text, and rectangles to and from "{{x, y}, {w, h}}"
 * text. Split-view frames are saved and restored as such texts. It also keeps a mutex-guarded map
 * from animation pointers to one-shot tags, and finds a string's index in a list.
 */
#include "VeltoMarketScope/Extensions.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/core/Format.h"

namespace velto::shell {

std::string hexadecimalValue(const RGBColor& c) {
  auto part = [](double v) {
    // Each component is scaled, truncated toward zero and clamped, then printed as two lowercase
    // digits. For example, 1.0 gives 255 "ff" and 0.5 gives 127.99999, so 127 "7f"; values outside
    // 0 to 1 clamp to "00" or "ff". Alpha is not written.
    auto n = static_cast<long long>(v * 255.99998474121094);
    n = std::clamp(n, 0LL, 255LL);
    return text::format("%02llx", n);
  };
  return "#" + part(c.red) + part(c.green) + part(c.blue);
}

namespace {

unsigned readHex(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  // Leading whitespace and one "0x" or "0X" are skipped. Digits are then read up to the first
  // non-hex character, so "ff00zz" reads 0xff00 and text with no digits reads 0.
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
  unsigned long long v = 0;
  bool overflow = false;
  for (; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i) {
    char c = s[i];
    v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    if (v > 0xFFFFFFFFull) overflow = true;
  }
  // Once the value passes 32 bits the result saturates to 0xFFFFFFFF, which fromValue turns into
  // white.
  return overflow ? 0xFFFFFFFFu : static_cast<unsigned>(v);
}

RGBColor fromValue(unsigned v) {
  // Only the low 24 bits are read, as red, green and blue bytes; for example, 0x336699 gives 0.2,
  // 0.4 and 0.6, with alpha 1.
  return RGBColor{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1};
}

}  // namespace

RGBColor colorFromHexadecimalValue(const std::optional<std::string>& text) {
  if (!text) return RGBColor{};
  std::string_view s = *text;
  // Only an exact leading "#" is dropped. In " #fff" the "#" follows a space and is kept, so
  // readHex stops there and gives black.
  if (s.starts_with("#")) s.remove_prefix(1);
  return fromValue(readHex(s));
}

RGBColor colorWithHexColorString(const std::optional<std::string>& text) {
  if (!text) return RGBColor{};
  return fromValue(readHex(*text));
}

std::string rectText(const Rect& r) {
  return "{{" + text::formatShortest(r.x) + ", " + text::formatShortest(r.y) + "}, {" + text::formatShortest(r.width) +
         ", " + text::formatShortest(r.height) + "}}";
}

Rect rectFromText(std::string_view t) {
  std::vector<double> numbers;
  std::string current;
  for (char c : t) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e' || c == '+') {
      current += c;
    } else if (!current.empty()) {
      auto v = text::parseDouble(current);
      if (!v) return {};
      numbers.push_back(*v);
      current.clear();
    }
  }
  // Any other character separates numbers. The text must start with "{{", hold exactly four
  // numbers and end on a non-number character, so "{{1, 2}, {3, 4" reads as empty.
  if (!current.empty() || numbers.size() != 4 || !t.starts_with("{{")) return {};
  return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::vector<std::string> splitViewLayout(const std::vector<SplitSubview>& subviews) {
  std::vector<std::string> out;
  for (const auto& s : subviews) out.push_back(rectText(s.collapsed ? Rect{} : s.frame));
  return out;
}

void setSplitViewLayout(std::vector<SplitSubview>& subviews, const std::optional<std::vector<std::string>>& layout,
                        bool vertical) {
  std::size_t n = layout ? std::min(layout->size(), subviews.size()) : subviews.size();
  for (std::size_t i = 0; i < n; ++i) {
    Rect r = layout ? rectFromText((*layout)[i]) : subviews[i].frame;
    // A failed parse also gives the empty rectangle, so a bad entry collapses the subview on its
    // split axis and keeps its other frame values.
    if (r.empty()) {
      r = subviews[i].frame;
      (vertical ? r.width : r.height) = 0;
    }
    subviews[i].frame = r;
  }
}

namespace {
std::mutex tagMutex;
std::map<const void*, int>& tagDict() {
  static std::map<const void*, int> dict;
  return dict;
}
}  // namespace

void setAnimationTag(const void* animation, int tag) {
  std::lock_guard lock(tagMutex);
  tagDict()[animation] = tag;
}

// Removes the tag as it returns it; an unknown pointer gives 0, the same as a stored tag of 0.
int takeAnimationTag(const void* animation) {
  std::lock_guard lock(tagMutex);
  auto it = tagDict().find(animation);
  if (it == tagDict().end()) return 0;
  int tag = it->second;
  tagDict().erase(it);
  return tag;
}

std::int64_t indexOfStringInArray(const std::vector<std::string>& array, const std::string& text) {
  for (std::size_t i = 0; i < array.size(); ++i)
    if (array[i] == text) return static_cast<std::int64_t>(i);
  return NotFound;
}

}  // namespace velto::shell
