// A small envelope codec and a blocking socket client for the library's
// tests, standing in for the typed-value stream and a gateway.
//
// Request record: ID (8 bytes, little-endian), kind (1 byte: 0 none, 1 a
// text, 2 a dispatcher request whose Request is a text, 0xff a type the
// receiver does not know), then length-prefixed (4 bytes) texts: the
// payload, and for kind 2 the call name. Response record: ID, kind (0 none,
// 1 text), payload, error text.
//
// Thread-safety: the codec is stateless; a TestClient belongs to one thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "quobe/transport/message_codec.h"

namespace norq::quobe::transport::testing {

inline void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
inline void PutText(std::string& out, const std::string& s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
  out += s;
}

// Reads records from the front of a byte view.
class Cursor {
 public:
  explicit Cursor(std::string_view in) : in_(in) {}
  bool U64(uint64_t& v) {
    if (in_.size() < pos_ + 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i);
    pos_ += 8;
    return true;
  }
  bool U8(uint8_t& v) {
    if (in_.size() < pos_ + 1) return false;
    v = static_cast<uint8_t>(in_[pos_++]);
    return true;
  }
  bool Text(std::string& s) {
    if (in_.size() < pos_ + 4) return false;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i);
    if (in_.size() < pos_ + 4 + n) return false;
    s.assign(in_.substr(pos_ + 4, n));
    pos_ += 4 + n;
    return true;
  }
  std::size_t Used() const { return pos_; }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

enum Kind : uint8_t { kNone = 0, kText = 1, kCall = 2, kUnknown = 0xff };

inline std::string EncodeRequest(uint64_t id, Kind kind, const std::string& payload = "",
                                 const std::string& name = "") {
  std::string out;
  PutU64(out, id);
  out.push_back(static_cast<char>(kind));
  PutText(out, payload);
  if (kind == kCall) PutText(out, name);
  return out;
}

struct DecodedResponse {
  uint64_t id = 0;
  bool has_response = false;
  std::string response;
  std::string error;
};

// Decodes one response from the front of in; false when incomplete.
inline bool DecodeResponse(std::string& in, DecodedResponse& out) {
  Cursor c(in);
  uint8_t kind = 0;
  if (!c.U64(out.id) || !c.U8(kind) || !c.Text(out.response) || !c.Text(out.error)) return false;
  out.has_response = kind == kText;
  in.erase(0, c.Used());
  return true;
}

class TestRequestDecoder : public RequestDecoder {
 public:
  base::Error Decode(std::string_view& in, wireRequest& out, bool& complete) override {
    complete = false;
    Cursor c(in);
    uint8_t kind = 0;
    std::string payload;
    if (!c.U64(out.ID) || !c.U8(kind)) return {};
    if (kind == kUnknown)
      return base::New("gob: name not registered for interface: \"main.unknown\"");
    if (!c.Text(payload)) return {};
    if (kind == kCall) {
      auto call = reflect::Ptr<dispatcherRequest>::Make();
      if (!c.Text(call->Name)) return {};
      call->Request = Value::Of(payload);
      out.Request = Value::Of(call);
    } else if (kind == kText) {
      out.Request = Value::Of(payload);
    } else {
      out.Request.reset();
    }
    in.remove_prefix(c.Used());
    complete = true;
    return {};
  }
};

class TestResponseEncoder : public ResponseEncoder {
 public:
  base::Error Encode(const wireResponse& resp, std::string& out) override {
    PutU64(out, resp.ID);
    const std::string* text = resp.Response.As<std::string>();
    if (!resp.Response.IsNil() && !text) return base::New("gob: type not registered for interface");
    out.push_back(static_cast<char>(text ? kText : kNone));
    PutText(out, text ? *text : "");
    PutText(out, resp.Error);
    return {};
  }
};

class TestCodec : public MessageCodec {
 public:
  std::unique_ptr<RequestDecoder> NewRequestDecoder() const override {
    return std::make_unique<TestRequestDecoder>();
  }
  std::unique_ptr<ResponseEncoder> NewResponseEncoder() const override {
    return std::make_unique<TestResponseEncoder>();
  }
};

// A blocking TCP client with bounded waits.
class TestClient {
 public:
  // A receive buffer size above 0 is fixed before connecting, which keeps
  // the kernel from growing it.
  explicit TestClient(uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~TestClient() { Close(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool Connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool Send(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Appends what arrives within timeout to out; returns false on the end of
  // the stream or an error (after appending what came before it).
  bool Receive(std::string& out, std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Waits up to timeout for the server to close the connection.
  bool WaitClosed(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    std::string sink;
    while (std::chrono::steady_clock::now() < end) {
      if (!Receive(sink, std::chrono::milliseconds(50))) return true;
    }
    return false;
  }
  // The client's own "ip:port".
  std::string LocalAddr() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    char ip[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(sa.sin_port));
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace norq::quobe::transport::testing
