#pragma once
// A lenient scanner of the tags of a page: names and attribute names lower
// case, end tags with a leading "/". It reads raw bytes and gives up on data
// that is plainly not text.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velto::news {

class XMLTag {
 public:
  std::string name;
  std::map<std::string, std::string> attributes;

  std::string description() const;
  static std::vector<XMLTag> parserFromData(std::string_view data);
};

}  // namespace velto::news
