#pragma once
// A cpp-httplib server on 127.0.0.1 for the refresh tests: each test installs
// its handlers; every request is recorded. Also points the service hosts at it.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "marketdata/RefreshServices.h"
#include "platform/foundation/UserDefaults.h"

namespace velto::testing {

struct RecordedRequest {
  std::string method, path, query, body;
  httplib::Headers headers;
  std::string param(const std::string& key) const {
    httplib::Params params;
    httplib::detail::parse_query_text(query, params);
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
  }
  std::string header(const std::string& key) const {
    auto it = headers.find(key);
    return it == headers.end() ? std::string() : it->second;
  }
};

class LoopbackServer {
 public:
  LoopbackServer() {
    // One request per connection, so stopping does not wait for idle keep-alive connections.
    server.set_keep_alive_max_count(1);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::string query;
      if (auto q = req.target.find('?'); q != std::string::npos) query = req.target.substr(q + 1);
      std::lock_guard lock(mutex_);
      requests_.push_back({req.method, req.path, query, req.body, req.headers});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  // Call after the handlers are installed.
  void start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    server.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Handlers of requests with a body call this: the routing hook runs before the body is read.
  void recordBody(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
      if (it->path == req.path && it->body.empty()) {
        it->body = req.body;
        break;
      }
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  httplib::Server server;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
  int port_ = 0;
};

// A base address on which nothing listens.
inline std::string closedPortBase() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);  // bound, never listened: connections are refused
  return "http://127.0.0.1:" + std::to_string(port);
}

// Sets the service base addresses for a test and removes them afterwards.
class ScopedServiceHosts {
 public:
  explicit ScopedServiceHosts(const std::string& base) { set(base); }
  void set(const std::string& base) {
    for (const char* key : keys()) UserDefaults::standardUserDefaults().setString(base, key);
  }
  ~ScopedServiceHosts() {
    for (const char* key : keys()) UserDefaults::standardUserDefaults().removeObjectForKey(key);
  }

 private:
  static std::vector<const char*> keys() {
    return {marketdata::QuoteServiceBaseURLKey, marketdata::TiingoServiceBaseURLKey,
            marketdata::LocalWebServiceBaseURLKey};
  }
};

}  // namespace velto::testing
