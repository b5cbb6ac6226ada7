#pragma once
// Small helpers of the views: colours from and to hexadecimal text, the
// split-view layout as rectangle texts, enabling a view tree by filter,
// tagged animations, string lookup in a list, and the text progress bar.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velto::shell {

struct RGBColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
};

std::string hexadecimalValue(const RGBColor& colour);
// Drops one leading "#"; no text gives black.
RGBColor colorFromHexadecimalValue(const std::optional<std::string>& text);
// Keeps a leading "#" (which then reads as 0, black).
RGBColor colorWithHexColorString(const std::optional<std::string>& text);

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Rect&) const = default;
};

// "{{x, y}, {w, h}}" with numbers in shortest form; text that is no rectangle reads as the empty one.
std::string rectText(const Rect& r);
Rect rectFromText(std::string_view text);

struct SplitSubview {
  Rect frame;
  bool collapsed = false;
};
std::vector<std::string> splitViewLayout(const std::vector<SplitSubview>& subviews);
// Restores frames; an empty stored rectangle keeps the subview collapsed (width or height 0).
void setSplitViewLayout(std::vector<SplitSubview>& subviews, const std::optional<std::vector<std::string>>& layout,
                        bool vertical);

// Enables (flag false) or disables (flag true) every view below the root that the filter accepts, depth first.
template <class View, class Children, class CanEnable, class SetEnabled>
void disableSubviews(View& root, bool flag, const std::function<bool(View&)>& filter, Children children,
                     CanEnable canEnable, SetEnabled setEnabled) {
  for (View* child : children(root)) {
    disableSubviews(*child, flag, filter, children, canEnable, setEnabled);
    if ((!filter || filter(*child)) && canEnable(*child)) setEnabled(*child, !flag);
  }
}
// Tag filters of the disable operations.
inline std::function<bool(int)> tagRange(int location, int length) {
  return [=](int t) { return location <= t && t < location + length; };
}
inline std::function<bool(int)> tagStartEnd(int start, int end) { return tagRange(start, end - start + 1); }

// One-shot tags of running animations, by animation identity.
void setAnimationTag(const void* animation, int tag);
int takeAnimationTag(const void* animation);

inline constexpr std::int64_t NotFound = std::numeric_limits<std::int64_t>::max();
std::int64_t indexOfStringInArray(const std::vector<std::string>& array, const std::string& text);

struct ProgressBar {
  ProgressBar(std::string t, std::int64_t n) : text(std::move(t)), iterations(n) {}
  std::string text;
  std::int64_t iterations;
  std::string prog_bar = "[]";
  std::string fill_char = "*";
  std::int64_t width = 50;
  std::int64_t elapsed = 1;
};

}  // namespace velto::shell
