/*
 * Provides the HTTP client and the configuration text that the administrative server tests share.
 * A test builds its JSON with AdminConfig, starts a server on it, lets WaitForServer poll until
 * "/health" answers 200, and then sends single requests through Get. Each request uses a fresh
 * curl handle, so no connection or header carries over to the next.
 */
#include "testing_admin_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace norq::adminhttp_test {
namespace {

// curl treats any return value other than the number of bytes offered as an error and aborts the
// transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

Answer Get(uint16_t port, const std::string& target, const Call& call) {
  Answer a;
  CURL* curl = curl_easy_init();
  const std::string url =
      std::string(call.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + target;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  // CUSTOMREQUEST changes only the verb; without NOBODY curl would wait for the body that a HEAD
  // answer announces but never sends.
  if (call.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, call.timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (call.tls) {
    // The test certificate names no loopback address.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  curl_slist* headers = nullptr;
  for (const std::string& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // On a failed transfer the status and content type keep their initial values, which is how
  // callers recognise no answer.
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
    // The string belongs to the curl handle, so it is copied before the cleanup; it stays null
    // when no Content-Type was sent.
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) a.content_type = type;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return a;
}

bool WaitForServer(uint16_t port, bool tls) {
  Call call;
  call.tls = tls;
  // Keeps one hanging attempt from using up the 15 s allowed overall.
  call.timeout_seconds = 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Get(port, "/health", call).status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string AdminConfig(uint16_t rpc_port, uint16_t http_port, const std::string& redis_addr,
                        const std::string& extra, int redis_db) {
  std::string c = "{\"listen_port\": " + std::to_string(rpc_port) +
                  ", \"http_port\": " + std::to_string(http_port) +
                  ", \"storage\": {\"type\": \"redis\", \"addrs\": [\"" + redis_addr + "\"]" +
                  (redis_db ? ", \"database\": " + std::to_string(redis_db) : "") +
                  "}, \"analytics\": {\"type\": \"dummy\"}";
  if (!extra.empty()) c += ", " + extra;
  return c + "}";
}

// An unset variable becomes an empty string, which the tests take as "no Redis available".
std::string TestRedis() {
  const char* v = std::getenv("NORQ_TEST_REDIS_ADDR");
  return v ? v : "";
}

}  // namespace norq::adminhttp_test
