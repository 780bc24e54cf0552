// The Redis driver: one Redis client in single-node, sentinel or cluster
// form behind the connector and the five facades.
//
// The connection built by NewRedisV9WithOpts owns the client; every facade
// made over it (NewRedisV9WithConnection) holds the same handle, so
// Disconnect on any of them closes the client for all. A handle of a kind
// the driver does not know (or none) makes the operations fail.
//
// Thread-safety: safe for concurrent use; the driver keeps no state beyond
// the shared client, which is itself thread-safe.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "redis/deadline.h"
#include "redis/reply.h"
#include "redis/universal_client.h"
#include "temporal/model/connector.h"
#include "temporal/model/flusher.h"
#include "temporal/model/key_value.h"
#include "temporal/model/list.h"
#include "temporal/model/option.h"
#include "temporal/model/queue.h"
#include "temporal/model/set.h"

namespace norq::temporal::internal::redisv9 {

// The client handle that As hands out.
using ClientHandle = std::shared_ptr<redis::UniversalClient>;

inline constexpr std::string_view kType = "redisv9";

class RedisV9 final : public model::Connector,
                      public model::KeyValue,
                      public model::Set,
                      public model::List,
                      public model::Queue,
                      public model::Flusher {
 public:
  RedisV9(std::shared_ptr<model::Connector> connector, ClientHandle client)
      : connector_(std::move(connector)), client_(std::move(client)) {}

  // Connector.
  bool As(const std::any& target) override;
  base::Error Disconnect(const base::Context& ctx) override;
  base::Error Ping(const base::Context& ctx) override;
  std::string Type() override { return std::string(kType); }

  // KeyValue.
  base::Error Decrement(const base::Context& ctx, const std::string& key, int64_t* value) override;
  base::Error Delete(const base::Context& ctx, const std::string& key) override;
  base::Error DeleteKeys(const base::Context& ctx, const std::vector<std::string>& keys,
                         int64_t* deleted) override;
  base::Error DeleteScanMatch(const base::Context& ctx, const std::string& pattern,
                              int64_t* deleted) override;
  base::Error Exists(const base::Context& ctx, const std::string& key, bool* exists) override;
  base::Error Expire(const base::Context& ctx, const std::string& key, base::Duration ttl) override;
  base::Error Get(const base::Context& ctx, const std::string& key, std::string* value) override;
  base::Error GetKeysAndValuesWithFilter(const base::Context& ctx, const std::string& pattern,
                                         std::map<std::string, std::string>* out) override;
  base::Error GetKeysWithOpts(const base::Context& ctx, const std::string& pattern,
                              std::shared_ptr<model::CursorMap> cursors, int64_t count,
                              model::KeysPage* page) override;
  base::Error GetMulti(const base::Context& ctx, const std::vector<std::string>& keys,
                       std::vector<std::optional<std::string>>* values) override;
  base::Error Increment(const base::Context& ctx, const std::string& key, int64_t* value) override;
  base::Error Keys(const base::Context& ctx, const std::string& pattern,
                   std::vector<std::string>* keys) override;
  base::Error Set(const base::Context& ctx, const std::string& key, const std::string& value,
                  base::Duration ttl) override;
  base::Error SetIfExist(const base::Context& ctx, const std::string& key, const std::string& value,
                         base::Duration ttl, bool* stored) override;
  base::Error SetIfNotExist(const base::Context& ctx, const std::string& key,
                            const std::string& value, base::Duration ttl, bool* stored) override;
  base::Error TTL(const base::Context& ctx, const std::string& key, int64_t* ttl) override;

  // Set.
  base::Error AddMember(const base::Context& ctx, const std::string& key,
                        const std::string& member) override;
  base::Error IsMember(const base::Context& ctx, const std::string& key, const std::string& member,
                       bool* is_member) override;
  base::Error Size(const base::Context& ctx, const std::string& key, int64_t* size) override;
  base::Error Members(const base::Context& ctx, const std::string& key,
                      std::vector<std::string>* members) override;
  base::Error RemoveMember(const base::Context& ctx, const std::string& key,
                           const std::string& member) override;

  // List.
  base::Error Append(const base::Context& ctx, bool pipelined, const std::string& key,
                     const std::vector<std::string>& values) override;
  base::Error Length(const base::Context& ctx, const std::string& key, int64_t* length) override;
  base::Error Pop(const base::Context& ctx, const std::string& key, int64_t stop,
                  std::vector<std::string>* values) override;
  base::Error Prepend(const base::Context& ctx, bool pipelined, const std::string& key,
                      const std::vector<std::string>& values) override;
  base::Error Range(const base::Context& ctx, const std::string& key, int64_t start, int64_t stop,
                    std::vector<std::string>* values) override;
  base::Error Remove(const base::Context& ctx, const std::string& key, int64_t count,
                     const std::string& element, int64_t* removed) override;

  // Queue.
  base::Error Publish(const base::Context& ctx, const std::string& channel,
                      const std::string& message, int64_t* receivers) override;
  std::shared_ptr<model::Subscription> Subscribe(const base::Context& ctx,
                                                 const std::vector<std::string>& channels) override;

  // Flusher.
  base::Error FlushAll(const base::Context& ctx) override;

  // Sorted sets, offered by the driver without a facade.
  base::Error AddScoredMember(const base::Context& ctx, const std::string& key,
                              const std::string& member, double score, int64_t* added);
  base::Error GetMembersByScoreRange(const base::Context& ctx, const std::string& key,
                                     const std::string& min, const std::string& max,
                                     std::vector<std::string>* members,
                                     std::vector<double>* scores);
  base::Error RemoveMembersByScoreRange(const base::Context& ctx, const std::string& key,
                                        const std::string& min, const std::string& max,
                                        int64_t* removed);

  const ClientHandle& Client() const { return client_; }
  const std::shared_ptr<model::Connector>& Connector() const { return connector_; }

 private:
  // One command through the client, bounded by the context's deadline.
  base::Error Do(const base::Context& ctx, const redis::Command& cmd, redis::Reply* reply);
  base::Error Push(const base::Context& ctx, const char* command, bool pipelined,
                   const std::string& key, const std::vector<std::string>& values);

  std::shared_ptr<model::Connector> connector_;
  ClientHandle client_;
};

// Builds the connection and its client from the options, applied in order.
base::Error NewRedisV9WithOpts(const std::vector<model::OptionPtr>& options,
                               std::shared_ptr<RedisV9>* out);

// A driver over the client of connector.
base::Error NewRedisV9WithConnection(std::shared_ptr<model::Connector> connector,
                                     std::shared_ptr<RedisV9>* out);

// The driver behind every facade constructor: InvalidConnector without a
// connector, InvalidHandlerType for a connector of another kind.
base::Error NewFacadeDriver(std::shared_ptr<model::Connector> connector,
                            std::shared_ptr<RedisV9>* out);

// The deadline of ctx in the client's terms.
redis::Deadline DeadlineOf(const base::Context& ctx);

// err, or ClosedConnection when err is (or wraps) the client-closed error.
base::Error MapClosed(const base::Error& err);

}  // namespace norq::temporal::internal::redisv9
