#pragma once
// One entry of a fetched feed as a parser read it, before it becomes an
// article. Strings are never absent: "no value" is the empty string.
#include <optional>
#include <string>

#include "VeltoRSSFeedReader/store/StoreTypes.h"

namespace velto::news {

class FeedItem {
 public:
  FeedItem() = default;

  const std::string& title() const { return title_; }
  void setTitle(std::optional<std::string> v) { title_ = orEmpty(std::move(v)); }
  const std::string& feedItemDescription() const { return feedItemDescription_; }
  void setFeedItemDescription(std::optional<std::string> v) { feedItemDescription_ = orEmpty(std::move(v)); }
  const std::string& author() const { return author_; }
  void setAuthor(std::optional<std::string> v) { author_ = orEmpty(std::move(v)); }
  const std::string& guid() const { return guid_; }
  void setGuid(std::optional<std::string> v) { guid_ = orEmpty(std::move(v)); }
  const std::optional<Date>& date() const { return date_; }
  void setDate(std::optional<Date> v) { date_ = v; }
  const std::string& link() const { return link_; }
  void setLink(std::optional<std::string> v) { link_ = orEmpty(std::move(v)); }
  const std::string& enclosure() const { return enclosure_; }
  void setEnclosure(std::optional<std::string> v) { enclosure_ = orEmpty(std::move(v)); }

 private:
  static std::string orEmpty(std::optional<std::string>&& v) { return v ? std::move(*v) : std::string(); }

  std::string title_, feedItemDescription_, author_, guid_;
  std::optional<Date> date_;
  std::string link_, enclosure_;
};

}  // namespace velto::news
