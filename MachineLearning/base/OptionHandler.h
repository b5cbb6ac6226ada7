#pragma once
// The option protocol shared by every configurable workbench object: settings
// travel as option arrays, one element per option ("-S 1", "-no-class").
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

class KeyedArchiver;
class KeyedUnarchiver;

using OptionArray = std::vector<std::string>;

// Root of the objects that Utilities::forName can make. Objects that take
// options answer YES to respondsToSetOptions (option handlers do; the
// classifiers speak the protocol without deriving from OptionHandler).
class WorkbenchObject {
 public:
  virtual ~WorkbenchObject() = default;
  virtual bool respondsToSetOptions() const { return false; }
  virtual void setOptions(OptionArray& /*options*/) {}
};

class Option {
 public:
  Option() = default;
  Option(std::string description, std::string name, std::int64_t numArguments, std::string synopsis) {
    option(std::move(description), std::move(name), numArguments, std::move(synopsis));
  }
  void option(std::string description, std::string name, std::int64_t numArguments, std::string synopsis);

  const std::string& description() const { return m_Description; }
  const std::string& name() const { return m_Name; }
  std::int64_t numArguments() const { return m_NumArguments; }
  const std::string& synopsis() const { return m_Synopsis; }

 private:
  std::string m_Description;
  std::string m_Synopsis;
  std::string m_Name;
  std::int64_t m_NumArguments = 0;
};

class OptionHandler : public WorkbenchObject {
 public:
  bool respondsToSetOptions() const override { return true; }
  virtual std::vector<Option> listOptions() const { return {}; }
  void setOptions(OptionArray& /*options*/) override {}
  virtual OptionArray getOptions() const { return {}; }
};

class Tag {
 public:
  Tag() = default;
  void tag(std::int64_t id, std::string_view readable) { tag(id, "", readable); }
  void tag(std::int64_t id, std::string_view idenStr, std::string_view readable);

  std::int64_t getID() const { return m_ID; }
  const std::string& getIDStr() const { return m_IDStr; }
  const std::string& getReadable() const { return m_Readable; }
  std::string toString() const { return m_IDStr; }

  // "<a|b|c>" from the texts of the elements.
  static std::string toOptionList(const std::vector<std::string>& elements);
  // One line "\t\t<id> = <readable>\n" per tag.
  static std::string toOptionSynopsis(const std::vector<Tag>& tags);

  static std::string archiveClassName() { return "Tag"; }
  void encodeWithCoder(KeyedArchiver& coder) const;
  void initWithCoder(KeyedUnarchiver& coder);

  bool operator==(const Tag&) const = default;

 private:
  std::int64_t m_ID = 0;
  std::string m_IDStr;
  std::string m_Readable;
};

// Choices of an enumerated option by number, enumerated in ascending key order.
using TagTable = std::map<std::int64_t, std::shared_ptr<Tag>>;

class SelectedTag {
 public:
  void selectedTag(std::int64_t tagId, const TagTable& tags);
  void selectedTagString(std::string_view tagText, const TagTable& tags);

  std::shared_ptr<Tag> getSelectedTag() const;
  const std::optional<TagTable>& getTags() const { return m_Tags; }
  std::shared_ptr<Tag> toString() const { return getSelectedTag(); }
  bool equals(const SelectedTag* other) const;

  std::int64_t m_Selected = 1;
  std::optional<TagTable> m_Tags;

  static std::string archiveClassName() { return "SelectedTag"; }
  void encodeWithCoder(KeyedArchiver& coder) const;
  void initWithCoder(KeyedUnarchiver& coder);
};

class Environment {
 public:
  void environment();
  Environment* getSystemWide() const { return m_systemWide.get(); }
  static bool containsEnvVariables(std::string_view text);
  // Replaces ${name} references in place; nullopt after a reference to an unset variable.
  std::optional<std::string> substitute(std::string& text) const;
  void addVariable(const std::string& name, const std::string& value) { m_envVars[name] = value; }
  void addVariableSystemWide(const std::string& name, const std::string& value);
  void removeVariable(const std::string& name) { m_envVars.erase(name); }
  std::vector<std::string> getVariableNames() const;
  std::optional<std::string> getVariableValue(const std::string& name) const;

 private:
  std::shared_ptr<Environment> m_systemWide;
  std::map<std::string, std::string> m_envVars;
};

class EnvironmentHandler {
 public:
  virtual ~EnvironmentHandler() = default;
  virtual void setEnvironment(const Environment& /*env*/) {}
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void logMessage(std::string_view /*message*/) {}
  virtual void statusMessage(std::string_view /*message*/) {}
};

// String tests used when text values are read.
bool isAllDigits(std::string_view text);
// The whole text (blanks and line breaks around it allowed) reads as one number.
bool isNumeric(std::string_view text);

}  // namespace velto
