/*
 * Implements the smart-folder criteria: operator codes 1 to 14 map to display texts, and
 * CriteriaTree reads and writes the group as XML through libxml2 and the XmlSupport helpers.
 * Reading takes the root's condition attribute, and for each "criteria" child its field attribute,
 * its first operator number and its first value text. Writing emits a criteriagroup root with its
 * condition, then per criterion a criteria element with an optional field attribute and operator
 * and value children. Text from string() can be read back by the string_view constructor.
 */
#include "VeltoRSSFeedReader/store/Criteria.h"

#include "VeltoRSSFeedReader/store/XmlSupport.h"
#include "platform/core/Format.h"

namespace velto::news {

Criteria::Criteria(std::optional<std::string> field, std::uint64_t op, std::optional<std::string> value)
    : field_(std::move(field)), operator_(op), value_(std::move(value)) {}

Criteria Criteria::initWithField(std::optional<std::string> field, std::uint64_t withOperator,
                                 std::optional<std::string> withValue) {
  return Criteria(std::move(field), withOperator, std::move(withValue));
}

std::optional<std::string> Criteria::localizedStringFromOperator(std::uint64_t op) {
  static const char* texts[] = {"is",
                                "is not",
                                "is less than",
                                "is greater than",
                                "is less than or equal to",
                                "is greater than or equal to",
                                "contains",
                                "does not contain",
                                "is before",
                                "is after",
                                "is on or before",
                                "is on or after",
                                "under",
                                "not under"};
  // texts is indexed by op - 1; codes outside 1 to 14, including the 0 of a default Criteria, give
  // nullopt.
  if (op < 1 || op > 14) return std::nullopt;
  return std::string(texts[op - 1]);
}

// The order differs from the numeric one (10 before 9, 12 before 11, and so on), and callers
// receive it as listed.
std::vector<std::uint64_t> Criteria::arrayOfOperators() { return {1, 2, 10, 9, 12, 11, 7, 8, 3, 5, 4, 6, 13, 14}; }

using namespace xml;

CriteriaTree::CriteriaTree(std::string_view xml) {
  // Empty text, text libxml2 cannot parse, or a document without a root leaves the default:
  // condition all and no criteria.
  if (xml.empty()) return;
  DocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", kParseOptions));
  if (!doc) return;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return;
  std::uint64_t c = conditionFromString(attribute(root, "condition"));
  // A missing or unknown condition comes back as 2 and is stored as all; "ANY" in any letter case
  // becomes any.
  condition_ = c == 2 ? MA_CritCondition_All : c;
  for (xmlNode* n = root->children; n; n = n->next) {
    if (!named(n, "criteria")) continue;
    std::optional<std::string> field = attribute(n, "field");
    std::uint64_t op = 0;
    auto operators = children(n, "operator");
    // Read like a lenient atoi: leading white space and one sign are skipped, then digits up to
    // the first other character. Accumulation stops once the value reaches 2^40, which keeps it
    // far inside int64. "  12abc" gives 12, "x" gives 0, and "-3" wraps to 2^64 - 3.
    if (xmlNode* opNode = operators.empty() ? nullptr : operators.front()) {
      std::string t = content(opNode);
      std::size_t i = 0;
      while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
      bool negative = false;
      if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
      std::int64_t v = 0;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9' && v < (std::int64_t(1) << 40)) v = v * 10 + (t[i++] - '0');
      op = negative ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
    }
    std::optional<std::string> value;
    auto values = children(n, "value");
    // Only the first value element counts; without one the value stays nullopt, unlike the empty
    // string of a default Criteria.
    if (!values.empty()) value = content(values.front());
    criteria_.emplace_back(std::move(field), op, std::move(value));
  }
}

std::string CriteriaTree::string() const {
  DocPtr doc(xmlNewDoc(X("1.0")));
  doc->standalone = 1;
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("criteriagroup"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  xmlNewProp(root, X("condition"), X(conditionToString(condition_).c_str()));
  for (const Criteria& c : criteria_) {
    xmlNode* node = xmlNewChild(root, nullptr, X("criteria"), nullptr);
    if (c.field()) xmlNewProp(node, X("field"), X(c.field()->c_str()));
    xmlNode* op = xmlNewChild(node, nullptr, X("operator"), nullptr);
    // The operator is written as decimal text, which the constructor's reader parses back.
    xmlNodeAddContent(op, X(std::to_string(c.operatorCriteria()).c_str()));
    xmlNode* value = xmlNewChild(node, nullptr, X("value"), nullptr);
    // An empty value element is written even for a nullopt value, so reading it back gives an
    // engaged value, not nullopt.
    if (c.value()) xmlNodeAddContent(value, X(c.value()->c_str()));
  }
  std::string out = serialize(doc.get(), false);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::uint64_t CriteriaTree::conditionFromString(const std::optional<std::string>& text) {
  // 2 means neither any nor all; the constructor turns it into all.
  if (!text) return 2;
  std::string lower = text::asciiLower(*text);
  if (lower == "any") return MA_CritCondition_Any;
  if (lower == "all") return MA_CritCondition_All;
  return 2;
}

std::string CriteriaTree::conditionToString(std::uint64_t condition) {
  if (condition == MA_CritCondition_Any) return "any";
  if (condition == MA_CritCondition_All) return "all";
  // Any other code is written as an empty condition, which reads back as all.
  return {};
}

}  // namespace velto::news
