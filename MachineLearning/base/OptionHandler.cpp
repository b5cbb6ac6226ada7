/*
 * Tag pairs a numeric id with an upper-case text id and a readable name. SelectedTag records one
 * tag of a table by its position in the table's iteration order. Both archive themselves through
 * the keyed archive. Environment copies the process environment into a map and expands ${name}
 * references, raising an alert and refusing variables that are unset or refer to themselves.
 */
#include "MachineLearning/base/OptionHandler.h"

#include <algorithm>
#include <cstdlib>

#include "MachineLearning/base/KeyedArchive.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"

// The process environment as NAME=value strings, read by Environment::environment.
extern char** environ;

namespace velto {

void Option::option(std::string description, std::string name, std::int64_t numArguments, std::string synopsis) {
  m_Description = std::move(description);
  m_Name = std::move(name);
  m_NumArguments = numArguments;
  m_Synopsis = std::move(synopsis);
}

void Tag::tag(std::int64_t id, std::string_view idenStr, std::string_view readable) {
  m_ID = id;
  // With no text id the decimal id is used, so tag(3, "", ...) gives 3; otherwise the text id is
  // upper-cased.
  m_IDStr = idenStr.empty() ? std::to_string(id) : text::asciiUpper(idenStr);
  m_Readable = std::string(readable);
}

std::string Tag::toOptionList(const std::vector<std::string>& elements) {
  // For example {a, b} gives <a|b>.
  return "<" + text::join(elements, "|") + ">";
}

std::string Tag::toOptionSynopsis(const std::vector<Tag>& tags) {
  std::string out;
  for (const auto& t : tags) out += "\t\t" + t.getIDStr() + " = " + t.getReadable() + "\n";
  return out;
}

// Only the text id and the readable name are archived, under the keys that initWithCoder reads
// back.
void Tag::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeString(m_IDStr, "IDStr");
  coder.encodeString(m_Readable, "Readable");
}

void Tag::initWithCoder(KeyedUnarchiver& coder) {
  m_IDStr = coder.decodeString("IDStr");
  m_Readable = coder.decodeString("Readable");
}

namespace {
void invalidTagAlert() { runAlert("Regression", "Selected tag is not valid"); }
}  // namespace

// Selects the first tag, in table order, whose id matches, and copies the table; with no match the
// user is alerted and the selection and table stay as they were.
void SelectedTag::selectedTag(std::int64_t tagId, const TagTable& tags) {
  std::int64_t position = 0;
  for (const auto& [key, tag] : tags) {
    if (tag && tag->getID() == tagId) {
      m_Selected = position;
      m_Tags = tags;
      return;
    }
    ++position;
  }
  invalidTagAlert();
}

void SelectedTag::selectedTagString(std::string_view tagText, const TagTable& tags) {
  const std::string wanted = text::asciiUpper(tagText);
  std::int64_t position = 0;
  for (const auto& [key, tag] : tags) {
    // Matches either the readable name or the text id, both compared upper-cased.
    if (tag && (text::asciiUpper(tag->getReadable()) == wanted || text::asciiUpper(tag->getIDStr()) == wanted)) {
      m_Selected = position;
      m_Tags = tags;
      return;
    }
    ++position;
  }
  invalidTagAlert();
}

std::shared_ptr<Tag> SelectedTag::getSelectedTag() const {
  // Null when there is no table or the stored position lies outside it.
  if (!m_Tags || m_Selected < 0 || m_Selected >= static_cast<std::int64_t>(m_Tags->size())) return nullptr;
  auto it = m_Tags->begin();
  std::advance(it, m_Selected);
  return it->second;
}

bool SelectedTag::equals(const SelectedTag* other) const {
  if (!other || !m_Tags || !other->m_Tags || m_Tags->size() != other->m_Tags->size()) return false;
  for (auto a = m_Tags->begin(), b = other->m_Tags->begin(); a != m_Tags->end(); ++a, ++b) {
    if (a->first != b->first) return false;
    // Two tags match when they are the same pointer, or both are non-null and equal by ==.
    if (a->second != b->second && !(a->second && b->second && *a->second == *b->second)) return false;
  }
  // The selections are compared by the tag pointers that each side finds at its position.
  return getSelectedTag() == other->getSelectedTag();
}

void SelectedTag::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeInt(m_Selected, "Selected");
  if (!m_Tags) return;
  // The table as alternating keys and tags, in key order.
  ArchiveValue::Array table;
  for (const auto& [key, tag] : *m_Tags) {
    table.emplace_back(key);
    // objectValue writes each Tag once, so a Tag shared by several entries comes back shared; a
    // null tag is stored as a null value.
    table.push_back(coder.objectValue(tag.get()));
  }
  coder.encodeValue(ArchiveValue(std::move(table)), "Tags");
}

void SelectedTag::initWithCoder(KeyedUnarchiver& coder) {
  m_Selected = coder.decodeInt("Selected", 1);
  const ArchiveValue* v = coder.valueForKey("Tags");
  if (!v) return;
  const auto* table = std::get_if<ArchiveValue::Array>(&v->data);
  // A malformed table, including one with a non-integer key, returns without touching m_Tags and
  // leaves the previous table in place.
  if (!table || table->size() % 2 != 0) return;
  TagTable tags;
  for (std::size_t i = 0; i < table->size(); i += 2) {
    const auto* key = std::get_if<std::int64_t>(&(*table)[i].data);
    if (!key) return;
    tags[*key] = coder.objectFromValue<Tag>((*table)[i + 1]);
  }
  m_Tags = std::move(tags);
}

void Environment::environment() {
  m_systemWide = std::make_shared<Environment>();
  // Entries without '=' are skipped; the name ends at the first '=', and the rest is the value.
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    m_envVars[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
}

bool Environment::containsEnvVariables(std::string_view text) { return text.find("${") != std::string_view::npos; }

namespace {
// Whether expanding the variable would bring its own reference back, directly or
// through other variables: substituting it would then never end.
bool expandsForever(const std::map<std::string, std::string>& vars, const std::string& name,
                    std::vector<std::string>& path) {
  // A depth-first walk with the current chain in path: with AB=${CD} and CD=${AB}, checking AB
  // pushes AB, follows CD, and finds AB already in path.
  if (std::find(path.begin(), path.end(), name) != path.end()) return true;
  const auto it = vars.find(name);
  if (it == vars.end()) return false;
  path.push_back(name);
  const std::string& value = it->second;
  for (std::size_t start = value.find("${"); start != std::string::npos; start = value.find("${", start + 2)) {
    const auto end = value.find('}', start + 2);
    if (end == std::string::npos) break;
    // A name must have at least two characters (end >= start + 4) to be followed, which matches
    // the check in substitute.
    if (end >= start + 4 && expandsForever(vars, value.substr(start + 2, end - start - 2), path)) return true;
  }
  path.pop_back();
  return false;
}
}  // namespace

std::optional<std::string> Environment::substitute(std::string& text) const {
  // Each pass expands the first ${name} it finds and replaces every occurrence of it; values may
  // bring in new references, which later passes expand.
  for (;;) {
    const auto start = text.find("${");
    if (start == std::string::npos) return text;
    const auto end = text.find('}');
    // When the first '}' in the text does not come at least two characters after the ${,
    // substitution stops and the text is returned as it stands.
    if (end == std::string::npos || end < start + 4) return text;
    const std::string name = text.substr(start + 2, end - start - 2);
    auto it = m_envVars.find(name);
    if (it == m_envVars.end()) {
      runAlert("Classifier Evaluation Error", "[Environment] Variable " + name + " doesn't seem to be set.", {"Ok"});
      return std::nullopt;
    }
    if (std::vector<std::string> path; expandsForever(m_envVars, name, path)) {
      runAlert("Classifier Evaluation Error", "[Environment] Variable " + name + " refers to itself.", {"Ok"});
      return std::nullopt;
    }
    // Every reference to the name, in any letter case.
    const std::string reference = text::asciiLower("${" + name + "}");
    std::string out;
    std::size_t pos = 0;
    // asciiLower keeps the length, so offsets found in lower apply unchanged to text.
    const std::string lower = text::asciiLower(text);
    for (;;) {
      const auto hit = lower.find(reference, pos);
      if (hit == std::string::npos) break;
      out += text.substr(pos, hit - pos);
      out += it->second;
      pos = hit + reference.size();
    }
    out += text.substr(pos);
    text = std::move(out);
  }
}

void Environment::addVariableSystemWide(const std::string& name, const std::string& value) {
  addVariable(name, value);
  if (m_systemWide && m_systemWide.get() != this) m_systemWide->addVariableSystemWide(name, value);
}

std::vector<std::string> Environment::getVariableNames() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : m_envVars) out.push_back(k);
  return out;
}

std::optional<std::string> Environment::getVariableValue(const std::string& name) const {
  auto it = m_envVars.find(name);
  if (it == m_envVars.end()) return std::nullopt;
  return it->second;
}

bool isAllDigits(std::string_view text) {
  // True for an empty string, since all_of holds over no characters.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isNumeric(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty()) return false;
  // The character after one optional sign must be a digit or a point: -.5 passes this test, while
  // + on its own gives '\0' and fails.
  const char c = t.front() == '-' || t.front() == '+' ? (t.size() > 1 ? t[1] : '\0') : t.front();
  if (!((c >= '0' && c <= '9') || c == '.')) return false;  // no "nan" or "inf"
  return text::parseDouble(t).has_value();
}

}  // namespace velto
