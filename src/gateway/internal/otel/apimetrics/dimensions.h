// The dimension tables of the gateway's API metrics: how each named
// dimension ("api_id", "api_key", ...) is read from one request, and the
// sets of names and sources a metric definition may use.
//
// Thread-safety: the tables are built during static initialisation and only
// read afterwards; the extractors are pure functions, safe from any thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "gateway/internal/otel/apimetrics/request_context.h"
#include "gateway/regexp/regexp.h"

namespace norq::gateway::internal::otel::apimetrics {

// Reads one dimension's text from a request.
using Extractor = std::string (*)(const RequestContext&);

// The request, response, API and MCP dimensions.
extern const std::map<std::string, Extractor, std::less<>> metadataExtractors;
// The dimensions read from the key or its session.
extern const std::map<std::string, Extractor, std::less<>> sessionExtractors;
// The names of the two tables.
extern const std::set<std::string, std::less<>> validMetadataKeys;
extern const std::set<std::string, std::less<>> validSessionKeys;
// Where a metric definition may take a dimension from.
extern const std::set<std::string, std::less<>> validDimensionSources;
// A status-code class such as "2xx".
const regexp::Regexp& statusCodeClassPattern();

// The last 6 bytes of a token longer than 6 bytes, else the whole token, so
// that metrics never carry a whole key.
std::string truncateKey(std::string_view token);

}  // namespace norq::gateway::internal::otel::apimetrics
