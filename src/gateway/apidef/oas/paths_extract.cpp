// The operations back into the classic per-endpoint lists, path by path in
// the order gateways match them.
#include <algorithm>

#include "encoding/json/decode.h"
#include "encoding/json/document.h"
#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/oas/paths.h"
#include "internal/oasutil/paths.h"

namespace norq::gateway::apidef::oas {

namespace {

// The response code of an allow-list entry's own method action.
const apidef::EndpointMethodMeta* ownAction(const apidef::EndPointMeta& meta) {
  auto it = meta.MethodActions.find(meta.Method);
  return it == meta.MethodActions.end() ? nullptr : &it->second;
}

// By path, then method, then the code of the entry's own method action.
// An entry without such an action comes before those with one: treating
// it as equal to all of them would make the order no strict weak order,
// which the sort requires.
void sortMockResponseAllowList(reflect::Slice<apidef::EndPointMeta>* list) {
  std::stable_sort(list->begin(), list->end(),
                   [](const apidef::EndPointMeta& a, const apidef::EndPointMeta& b) {
                     if (a.Path != b.Path) return a.Path < b.Path;
                     if (a.Method != b.Method) return a.Method < b.Method;
                     const auto *ca = ownAction(a), *cb = ownAction(b);
                     if (ca == nullptr || cb == nullptr) return ca == nullptr && cb != nullptr;
                     return ca->Code < cb->Code;
                   });
}

// The operations of a middleware block kept as read because it failed to
// decode: its "operations" member alone, when that decodes, so that one
// mistyped global setting does not drop every allow and block list entry
// of the API.
bool undecodedOperations(const XVorlAPIGateway& ext, Operations* out) {
  auto it = ext.undecoded.find(std::string(kMiddlewareBlock));
  if (it == ext.undecoded.end()) return false;
  encoding::json::Document doc;
  if (encoding::json::Document::Parse(it->second.view(), &doc)) return false;
  const encoding::json::Document* ops = doc.Find("operations");
  if (ops == nullptr) return true;
  std::string text;
  if (ops->Encode(&text)) return false;
  return !encoding::json::Unmarshal(text, out);
}

// A new template entry keeps the session switch of the entry it replaces:
// the extension has no place for it.
void keepSessionSwitches(const reflect::Slice<apidef::TemplateMeta>& before,
                         reflect::Slice<apidef::TemplateMeta>* after) {
  for (apidef::TemplateMeta& entry : *after) {
    for (const apidef::TemplateMeta& old : before) {
      if (old.Path == entry.Path && old.Method == entry.Method) {
        entry.TemplateData.EnableSession = old.TemplateData.EnableSession;
        break;
      }
    }
  }
}

}  // namespace

void OAS::extractPathsAndOperations(apidef::ExtendedPathsSet* ep) {
  auto ext = GetVorlExtension();
  Operations undecoded;
  const Operations* ops = nullptr;
  if (ext && ext->Middleware) {
    ops = &ext->Middleware->Operations;
  } else if (ext && ext->undecoded.contains(std::string(kMiddlewareBlock))) {
    if (!undecodedOperations(*ext, &undecoded)) {
      // As for the other blocks kept as read: the classic lists stay as
      // they were rather than lose the entries that protect endpoints.
      log()
          .WithField("apiID", ext->Info.ID)
          .WithField("block", std::string(kMiddlewareBlock))
          .Error(
              "operations of a gateway extension block that could not be decoded are not "
              "converted");
      return;
    }
    ops = &undecoded;
  }

  const auto transform = ep->Transform;
  const auto transform_response = ep->TransformResponse;
  apidef::ExtendedPathsSet fresh;
  fresh.TransformJQ = std::move(ep->TransformJQ);
  fresh.TransformJQResponse = std::move(ep->TransformJQResponse);
  fresh.PersistGraphQL = std::move(ep->PersistGraphQL);
  *ep = std::move(fresh);
  if (ops == nullptr || ops->empty()) return;

  for (const ::norq::internal::oasutil::PathItem& path :
       ::norq::internal::oasutil::SortByPathLength(Paths.get())) {
    if (!path.Value) continue;
    const auto doc_ops = path.Value->Operations();
    for (const auto& [id, op] : *ops) {
      if (!op) continue;
      for (const auto& [method, doc_op] : doc_ops) {
        if (doc_op->OperationID != id) continue;
        op->extractPathsTo(ep, path.Path, method);
        break;
      }
    }
  }
  sortMockResponseAllowList(&ep->WhiteList);
  keepSessionSwitches(transform, &ep->Transform);
  keepSessionSwitches(transform_response, &ep->TransformResponse);
}

}  // namespace norq::gateway::apidef::oas
