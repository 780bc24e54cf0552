// Test support: fully populated proxy, uptime-test, middleware, event,
// cache, rate-limit, CORS, response-processor and analytics-plugin settings,
// the same values the Go reference program builds (fullProxyConfig and the
// others in tools/gatewaymodels/models/apidef_proxy.go), so that golden
// tests compare the two encodings byte for byte. Change both sides
// together. Runtime-only members are set too, to show they are never
// written.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "base/duration.h"
#include "gateway/apidef/analytics_plugin.h"
#include "gateway/apidef/cache_options.h"
#include "gateway/apidef/cors.h"
#include "gateway/apidef/event_handlers.h"
#include "gateway/apidef/global_rate_limit.h"
#include "gateway/apidef/middleware.h"
#include "gateway/apidef/proxy.h"
#include "gateway/apidef/response_processor.h"
#include "gateway/apidef/uptime_tests.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef::testing {

reflect::Dynamic Text(std::string s);

ServiceDiscoveryConfiguration FullServiceDiscovery(const std::string& prefix);

ProxyConfig FullProxyConfig();

UptimeTests FullUptimeTests();

MiddlewareDefinition FullMiddlewareDefinition(const std::string& name);

MiddlewareSection FullMiddlewareSection();

EventHandlerMetaConfig FullEventHandlerMetaConfig();

CacheOptions FullCacheOptions();

GlobalRateLimit FullGlobalRateLimit();

CORSConfig FullCORSConfig();

reflect::Slice<ResponseProcessor> FullResponseProcessors();

AnalyticsPluginConfig FullAnalyticsPluginConfig();

}  // namespace norq::gateway::apidef::testing
