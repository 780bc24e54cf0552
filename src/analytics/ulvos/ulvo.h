// Ulvo: the interface of every analytics writer and exporter, and
// CommonUlvoConfig, the settings every writer embeds, whose accessors
// answer most of the interface.
//
// A batch is Go's []interface{}: each element a reflect::Dynamic, as a
// master store hands over whatever its peers pushed; writers pick the
// elements they understand and never change the caller's records.
//
// Thread-safety: the setters are for start-up, before the writer is
// shared; afterwards WriteData may be called from several tasks at once
// and the getters only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_filters.h"
#include "base/context.h"
#include "base/error.h"
#include "logger/entry.h"
#include "logger/level.h"
#include "reflect/dynamic.h"
#include "reflect/slice.h"

namespace norq::analytics::ulvos {

using Batch = std::vector<reflect::Dynamic>;

class Ulvo {
 public:
  virtual ~Ulvo() = default;

  virtual bool GetDecodedRequest() const = 0;
  virtual bool GetDecodedResponse() const = 0;
  // The writer's own meta_env_prefix setting; empty selects its default.
  virtual std::string GetEnvPrefix() const = 0;
  virtual AnalyticsFilters GetFilters() const = 0;
  virtual reflect::Slice<std::string> GetIgnoreFields() const = 0;
  virtual int64_t GetMaxRecordSize() const = 0;
  virtual std::string GetName() const = 0;
  virtual bool GetOmitDetailedRecording() const = 0;
  virtual int64_t GetTimeout() const = 0;
  virtual base::Error Init(const reflect::Dynamic& conf) = 0;
  virtual std::unique_ptr<Ulvo> New() const = 0;
  virtual void SetDecodingRequest(bool decode) = 0;
  virtual void SetDecodingResponse(bool decode) = 0;
  virtual void SetFilters(const AnalyticsFilters& filters) = 0;
  virtual void SetIgnoreFields(reflect::Slice<std::string> fields) = 0;
  virtual void SetLogLevel(::norq::logger::Level level) = 0;
  virtual void SetMaxRecordSize(int64_t size) = 0;
  virtual void SetOmitDetailedRecording(bool omit) = 0;
  virtual void SetTimeout(int64_t seconds) = 0;
  virtual base::Error Shutdown() = 0;
  virtual base::Error WriteData(const base::Context& ctx, const Batch& records) = 0;
};

// For a writer that cannot decode bodies: warns, when decoding of what
// ("request" or "response") is asked for, that writer does not support it.
void WarnDecodingUnsupported(const Ulvo& ulvo, bool decode, const char* what,
                             const std::string& writer);

// Embedded (as a base) in every writer. The writer sets log_ in Init,
// as a rule with a field "prefix" naming it.
class CommonUlvoConfig : public Ulvo {
 public:
  bool GetDecodedRequest() const override { return decodeRequestBase64_; }
  bool GetDecodedResponse() const override { return decodeResponseBase64_; }
  std::string GetEnvPrefix() const override { return ""; }
  AnalyticsFilters GetFilters() const override { return filters_; }
  reflect::Slice<std::string> GetIgnoreFields() const override { return ignoreFields_; }
  int64_t GetMaxRecordSize() const override { return maxRecordSize_; }
  bool GetOmitDetailedRecording() const override { return OmitDetailedRecording_; }
  int64_t GetTimeout() const override { return timeout_; }
  void SetDecodingRequest(bool decode) override { decodeRequestBase64_ = decode; }
  void SetDecodingResponse(bool decode) override { decodeResponseBase64_ = decode; }
  void SetFilters(const AnalyticsFilters& filters) override { filters_ = filters; }
  void SetIgnoreFields(reflect::Slice<std::string> fields) override {
    ignoreFields_ = std::move(fields);
  }
  // Only the entry's own level is stored; what the shared module logger
  // prints stays governed by its own level.
  void SetLogLevel(::norq::logger::Level level) override { logLevel_ = level; }
  void SetMaxRecordSize(int64_t size) override { maxRecordSize_ = size; }
  void SetOmitDetailedRecording(bool omit) override { OmitDetailedRecording_ = omit; }
  void SetTimeout(int64_t seconds) override { timeout_ = seconds; }
  base::Error Shutdown() override { return {}; }

  const ::norq::logger::Entry& Log() const { return log_; }
  ::norq::logger::Level LogLevel() const { return logLevel_; }

 protected:
  CommonUlvoConfig();

  AnalyticsFilters filters_;
  int64_t timeout_ = 0;
  int64_t maxRecordSize_ = 0;
  bool OmitDetailedRecording_ = false;
  ::norq::logger::Entry log_;
  ::norq::logger::Level logLevel_ = ::norq::logger::Level::kInfo;
  reflect::Slice<std::string> ignoreFields_;
  bool decodeResponseBase64_ = false;
  bool decodeRequestBase64_ = false;
};

}  // namespace norq::analytics::ulvos
