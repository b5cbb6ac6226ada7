#pragma once
// What a URL task asks for: address, method, header fields, body, time-out,
// credentials and a property store that travels with every copy of the request
// (so redirect and challenge handlers find the sender's own record in it).
#include <any>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto {

// HTTP header fields: names compare without letter case, order is kept.
class HttpHeaderFields {
 public:
  using Field = std::pair<std::string, std::string>;

  // Replaces every field of that name (a new name goes to the end).
  void set(std::string name, std::string value);
  // Adds a further value; value() joins repeated fields with ", ".
  void add(std::string name, std::string value);
  void remove(std::string_view name);

  std::optional<std::string> value(std::string_view name) const;
  bool contains(std::string_view name) const;
  const std::vector<Field>& all() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }

  static bool sameName(std::string_view a, std::string_view b);

 private:
  std::vector<Field> fields_;
};

struct UrlCredential {
  std::string user;
  std::string password;
};

class UrlRequest {
 public:
  UrlRequest() = default;
  explicit UrlRequest(std::string url, std::chrono::milliseconds timeoutInterval = std::chrono::milliseconds(0))
      : url_(std::move(url)), timeoutInterval_(timeoutInterval) {}

  const std::string& url() const { return url_; }
  void setUrl(std::string url) { url_ = std::move(url); }

  // "GET" unless set; names are sent as given ("POST", "PUT", "DELETE", "HEAD", ...).
  const std::string& httpMethod() const { return method_; }
  void setHttpMethod(std::string method) { method_ = std::move(method); }

  const HttpHeaderFields& allHttpHeaderFields() const { return headers_; }
  std::optional<std::string> valueForHttpHeaderField(std::string_view field) const { return headers_.value(field); }
  void setValue(std::string value, std::string forHttpHeaderField) {
    headers_.set(std::move(forHttpHeaderField), std::move(value));
  }
  void addValue(std::string value, std::string forHttpHeaderField) {
    headers_.add(std::move(forHttpHeaderField), std::move(value));
  }
  void removeValueForHttpHeaderField(std::string_view field) { headers_.remove(field); }

  const std::string& httpBody() const { return body_; }
  void setHttpBody(std::string body) { body_ = std::move(body); }

  // Longest wait for the next byte; zero or less means the session's own.
  std::chrono::milliseconds timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(std::chrono::milliseconds interval) { timeoutInterval_ = interval; }

  // Answers an HTTP Basic or Digest challenge of the server.
  const std::optional<UrlCredential>& credential() const { return credential_; }
  void setCredential(std::optional<UrlCredential> credential) { credential_ = std::move(credential); }

  // The per-request property store; copies of the request carry it.
  const std::any* property(const std::string& key) const;
  void setProperty(std::any value, const std::string& forKey);
  void removeProperty(const std::string& key) { properties_.erase(key); }

 private:
  std::string url_;
  std::string method_ = "GET";
  HttpHeaderFields headers_;
  std::string body_;
  std::chrono::milliseconds timeoutInterval_{0};
  std::optional<UrlCredential> credential_;
  std::map<std::string, std::any> properties_;
};

}  // namespace velto
