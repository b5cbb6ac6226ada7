// Option arrays and object creation of Utilities.
#include <algorithm>

#include "MachineLearning/base/ClassRegistry.h"
#include "MachineLearning/base/OptionHandler.h"
#include "MachineLearning/base/Utilities.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"

namespace velto {

namespace {

// Space, tab, newline and carriage return are the only separators: splitOptions splits on them and
// joinOptions quotes any element holding one.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns the text before the first blank, or the whole element when it has none; "-S 2" gives
// "-S", which getOptionPos compares with the wanted flag.
std::string firstWord(std::string_view element) {
  std::size_t end = 0;
  while (end < element.size() && !isBlank(element[end])) ++end;
  return std::string(element.substr(0, end));
}

// A negative number such as "-5" is a value, not a flag.
bool readsAsNumber(std::string_view element) { return text::parseDouble(element).has_value(); }

// A flag element stands alone; an element that starts with "-" but holds a
// blank came from a quoted text (a nested option string) and is a value.
bool looksLikeFlag(std::string_view element) {
  // "-5" reads as a number and "-K -D" holds a blank, so neither counts as a flag, while "-x"
  // does.
  return !element.empty() && element.front() == '-' && !readsAsNumber(element) &&
         firstWord(element).size() == element.size();
}

}  // namespace

// Turns backslash escapes back into characters: \n, \r and \t become control characters, and \\,
// \', \" and \% become the character after the backslash.
std::string Utilities::decodeEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash as the last character has nothing to escape and is copied as it is.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    // The pre-increment consumes the escaped character, so the loop's own increment moves past
    // both.
    const char next = text[++i];
    switch (next) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': case '\'': case '"': case '%': out += next; break;
      default: out += '\\'; out += next;  // not an escape: kept as written
    }
  }
  return out;
}

// Splits at blanks outside double quotes; a quoted part joins the characters around it into one
// element, so -W "-K -D" -v gives three elements and a"b c"d gives "ab cd".
std::vector<std::string> Utilities::splitOptions(std::string_view quotedOptionString) {
  std::vector<std::string> out;
  std::string current;
  // Tracks whether an element was begun, so a bare pair of quotes yields one empty element while a
  // run of blanks yields none.
  bool inElement = false;
  std::size_t i = 0;
  while (i < quotedOptionString.size()) {
    const char c = quotedOptionString[i];
    if (isBlank(c)) {
      if (inElement) out.push_back(std::move(current));
      current.clear();
      inElement = false;
      ++i;
      continue;
    }
    inElement = true;
    if (c != '"') {
      current += c;
      ++i;
      continue;
    }
    // A quoted part runs to the next quote that is not escaped.
    std::size_t j = i + 1;
    std::string raw;
    while (j < quotedOptionString.size() && quotedOptionString[j] != '"') {
      // An escaped character is copied with its backslash, so an escaped quote does not end the
      // quoted part; decodeEscapes removes the backslash afterwards.
      if (quotedOptionString[j] == '\\' && j + 1 < quotedOptionString.size()) {
        raw += quotedOptionString[j];
        ++j;
      }
      raw += quotedOptionString[j];
      ++j;
    }
    current += decodeEscapes(raw);
    // For an unclosed quote j equals the size, so i passes the end and the loop stops.
    i = j + 1;  // past the closing quote (or the end of an unclosed one)
  }
  if (inElement) out.push_back(std::move(current));
  return out;
}

// Joins elements with single spaces, skipping empty ones, and wraps any element holding a blank, a
// quote or a backslash in quotes after backQuoteChars, so {"-S 1", "-d", ""} gives "\"-S 1\" -d".
std::string Utilities::joinOptions(const std::vector<std::string>& optionArray) {
  std::string out;
  for (const auto& element : optionArray) {
    if (element.empty()) continue;
    const bool needsQuotes = std::any_of(element.begin(), element.end(),
                                         [](char c) { return isBlank(c) || c == '"' || c == '\\'; });
    if (needsQuotes)
      out += "\"" + backQuoteChars(element) + "\"";
    else
      out += element;
    out += ' ';
  }
  return std::string(text::trim(out));
}

// Returns the index of the first element whose first word is "-name", or -1. Empty elements,
// elements not starting with "-" and negative numbers are skipped, and a non-matching element
// starting with "--" ends the search, so {"-x", "--", "-S 2"} gives -1 for "S".
std::int64_t Utilities::getOptionPos(std::string_view name, const std::vector<std::string>* options) {
  if (!options) return -1;
  const std::string flag = "-" + std::string(name);
  for (std::size_t i = 0; i < options->size(); ++i) {
    const std::string& element = (*options)[i];
    if (element.empty() || element.front() != '-' || readsAsNumber(element)) continue;
    if (firstWord(element) == flag) return static_cast<std::int64_t>(i);
    if (text::startsWith(element, "--")) return -1;
  }
  return -1;
}

// Reads and removes a value in one of two forms: "-S 2" in one element yields the trimmed rest,
// and "-S" alone yields the next element, removing both. Without the flag it returns nullopt and
// changes nothing; a lone flag with no value also raises an alert.
std::optional<std::string> Utilities::getOption(std::string_view name, std::vector<std::string>& options) {
  const std::int64_t pos = getOptionPos(name, &options);
  if (pos < 0) return std::nullopt;
  const auto at = static_cast<std::size_t>(pos);
  const std::string& element = options[at];
  const std::string flag = "-" + std::string(name);
  if (firstWord(element).size() == element.size()) {
    // The flag alone: its value may stand in the next element (the savers'
    // own getOptions gives flag and value separately).
    if (at + 1 < options.size() && !options[at + 1].empty() && !looksLikeFlag(options[at + 1])) {
      std::string value = options[at + 1];
      options.erase(options.begin() + static_cast<std::ptrdiff_t>(at), options.begin() + static_cast<std::ptrdiff_t>(at) + 2);
      return value;
    }
    runAlert("Malformed Option!", "No value given for -" + std::string(name) + " option.", {"Cancel", "Ok"});
    return std::nullopt;
  }
  // The first word equals the flag, so the rest starts with a blank; "-S  12 " gives "12".
  std::string value(text::trim(std::string_view(element).substr(flag.size())));
  options.erase(options.begin() + static_cast<std::ptrdiff_t>(at));
  return value;
}

// Removes the whole element holding the flag, so later words in that element go too: for "d", "-d
// -x" is dropped entirely.
bool Utilities::getFlag(std::string_view name, std::vector<std::string>& options) {
  const std::int64_t pos = getOptionPos(name, &options);
  if (pos < 0) return false;
  options.erase(options.begin() + static_cast<std::ptrdiff_t>(pos));
  return true;
}

// Empty elements count as consumed, so the slots cleared by partitionOptions are not reported;
// each leftover is followed by one space in the message.
void Utilities::checkForRemainingOptions(const std::vector<std::string>& options) {
  std::string left;
  for (const auto& element : options)
    if (!element.empty()) left += element + " ";
  if (!left.empty())
    runAlert("Conflicting Options Found!", "Conflicting options found are removed or replaced by default: " + left);
}

// Moves every element after the first exact "--" into the result and leaves the "--" and those
// slots as empty strings, keeping the vector's size; returns nullopt when there is no "--".
std::optional<std::vector<std::string>> Utilities::partitionOptions(std::vector<std::string>& options) {
  auto it = std::find(options.begin(), options.end(), "--");
  if (it == options.end()) return std::nullopt;
  it->clear();
  std::vector<std::string> out;
  for (++it; it != options.end(); ++it) {
    out.push_back(std::move(*it));
    // Clearing makes the emptied slot read as empty instead of being left in a moved-from state.
    it->clear();
  }
  return out;
}

// Creates the named class through the shared registry, alerting and returning null when it is
// unknown. Options are applied only when given and the object responds to setOptions, and whatever
// setOptions leaves in the vector is then reported.
std::unique_ptr<WorkbenchObject> Utilities::forName(std::string_view /*expectedKind*/, std::string_view className,
                                                    std::vector<std::string>* options) {
  auto object = ClassRegistry::sharedRegistry().create(className);
  if (!object) {
    runAlert("Class Error", "Can't find a class called " + std::string(className));
    return nullptr;
  }
  if (options && object->respondsToSetOptions()) {
    object->setOptions(*options);
    checkForRemainingOptions(*options);
  }
  return object;
}

}  // namespace velto
