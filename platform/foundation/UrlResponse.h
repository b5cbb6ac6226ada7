#pragma once
// What came back: the final address after redirects, the status code and the
// header fields of the last response. Transport failures are a UrlError.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/UrlRequest.h"

namespace velto {

struct UrlResponse {
  std::string url;
  int statusCode = 0;  // 0 for addresses other than HTTP (file:)
  HttpHeaderFields headerFields;

  std::optional<std::string> valueForHttpHeaderField(std::string_view field) const {
    return headerFields.value(field);
  }
  // "Content-Length", or -1 when unknown, not a number or of a coded (compressed) body.
  std::int64_t expectedContentLength() const;
  // The media type of "Content-Type" in lower case ("text/html"), or empty.
  std::string mimeType() const;
  // The "charset" parameter of "Content-Type", or empty.
  std::string textEncodingName() const;

  // The standard English reason text of a status code ("not found" for 404).
  static std::string localizedStringForStatusCode(int statusCode);
};

enum class UrlErrorCode : int {
  Unknown = -1,
  Cancelled = -999,
  BadUrl = -1000,
  TimedOut = -1001,
  UnsupportedUrl = -1002,
  CannotFindHost = -1003,
  CannotConnectToHost = -1004,
  NetworkConnectionLost = -1005,
  HttpTooManyRedirects = -1007,
  BadServerResponse = -1011,
  FileDoesNotExist = -1100,
  SecureConnectionFailed = -1200,
  ServerCertificateUntrusted = -1202,
};

struct UrlError {
  UrlErrorCode code = UrlErrorCode::Unknown;
  std::string localizedDescription;  // the sentence shown to the user
  std::string failingUrl;
  std::string detail;  // what the transport said, for logs and alerts

  // "description (detail)", or the description alone.
  std::string message() const;
  static std::string descriptionFor(UrlErrorCode code);
};

// A finished task: the body, and the response or the error (a cancelled or
// failed task has no response).
struct UrlResult {
  std::string data;
  std::optional<UrlResponse> response;
  std::optional<UrlError> error;

  bool ok() const { return !error.has_value(); }
  int statusCode() const { return response ? response->statusCode : 0; }
};

}  // namespace velto
