/*
 * Recovers the plugins of three stages from a middleware block that was stored undecoded. The
 * stored text is parsed as a generic document, and for each stage a small object with only that
 * stage's keys is decoded into a fresh Global, whose own extract method writes the classic list. A
 * decoding error therefore stays within its stage.
 */
#include "gateway/apidef/oas/middleware_salvage.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/json/decode.h"
#include "encoding/json/document.h"
#include "encoding/json/fields.h"
#include "gateway/apidef/oas/middleware_global.h"
#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

namespace {

using encoding::json::Document;

// One stage: the keys of its list and singular forms in the global block,
// and Global's extraction of it.
struct PluginStage {
  std::string_view list;
  std::string_view singular;
  void (Global::*extract)(apidef::APIDefinition*);
};

constexpr PluginStage kAccessPluginStages[] = {
    {"prePlugins", "prePlugin", &Global::extractPrePluginsTo},
    {"postAuthenticationPlugins", "postAuthenticationPlugin",
     &Global::extractPostAuthenticationPluginsTo},
    {"postPlugins", "postPlugin", &Global::extractPostPluginsTo},
};

// The member the decoder takes for key: an exact match, else one that
// matches without regard to case.
const Document* decodedMember(const Document& object, std::string_view key) {
  if (const Document* exact = object.ObjectMember(key)) return exact;
  const Document* folded = nullptr;
  for (const auto& [name, value] : object.Members()) {
    // There is no break, so the last of several case variants wins.
    if (encoding::json::EqualFoldKey(name, key)) folded = &value;
  }
  return folded;
}

}  // namespace

void extractUndecodedGlobalPlugins(const XVorlAPIGateway& ext, apidef::APIDefinition* api) {
  auto it = ext.undecoded.find(std::string(kMiddlewareBlock));
  if (it == ext.undecoded.end()) return;
  Document middleware;
  // Parse returns an error, so true means the text could not be parsed and the classic lists stay
  // as they were.
  if (Document::Parse(it->second.view(), &middleware)) return;
  const Document* global = decodedMember(middleware, "global");
  for (const PluginStage& stage : kAccessPluginStages) {
    // Stays empty when there is no global object; the stage then decodes as absent and its classic
    // list is cleared.
    std::vector<Document::Member> members;
    if (global != nullptr && global->type() == Document::Type::kObject) {
      for (const auto& [name, value] : global->Members()) {
        if (encoding::json::EqualFoldKey(name, stage.list) ||
            encoding::json::EqualFoldKey(name, stage.singular)) {
          // Both forms are kept, in document order, so the decoder and the extract method pick
          // between them as for a decoded block.
          members.emplace_back(name, value);
        }
      }
    }
    std::string text;
    Global plugins;
    base::Error err = Document::Object(std::move(members)).Encode(&text);
    if (!err) err = encoding::json::Unmarshal(text, &plugins);
    if (err) {
      log()
          .WithError(err)
          .WithField("apiID", ext.Info.ID)
          .WithField("block", std::string(kMiddlewareBlock))
          .WithField("plugins", std::string(stage.list))
          .Error(
              "plugins of a gateway extension block that could not be decoded are not converted");
      continue;
    }
    (plugins.*stage.extract)(api);
  }
}

}  // namespace norq::gateway::apidef::oas
