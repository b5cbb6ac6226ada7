#pragma once
// Dates of feed documents: RFC 822 and ISO 8601 forms, tried against a fixed
// list of patterns in the en_US locale and GMT.
#include <optional>
#include <string_view>

#include "VeltoRSSFeedReader/store/StoreTypes.h"

namespace velto::news {

struct NSDate {
  static std::optional<Date> parseXMLDate(std::string_view text);
};

}  // namespace velto::news
