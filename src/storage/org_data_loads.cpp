#include "storage/org_cache_entries.h"
#include "storage/storage.h"

namespace norq::storage {

namespace {

// One flight per organisation and kind of list. The flight notes the
// generations before it asks the store, so whoever joins it learns when the
// list it is handed was really read.
template <class Load>
base::SingleFlight<Load>& flights() {
  static base::SingleFlight<Load> group;
  return group;
}

template <class Load, class Run>
base::Error labelledLoad(const std::string& key, Run run, Load* out) {
  auto r = flights<Load>().Do(key, [&] {
    Load load;
    base::Error err = run(&load);
    return std::pair(std::move(load), err);
  });
  *out = *r.value;
  return r.err;
}

}  // namespace

base::Error loadAPIDefinitions(const std::string& org_id, apiDefinitionsLoad* out) {
  return labelledLoad(
      apisKey(org_id),
      [&](apiDefinitionsLoad* load) {
        load->Generation = currentAPIJSONCacheGeneration(org_id);
        return Db->LoadAPIDefinitions(org_id, Tags(), &load->APIs);
      },
      out);
}

base::Error loadPolicies(const std::string& org_id, policiesLoad* out) {
  return labelledLoad(
      policiesKey(org_id),
      [&](policiesLoad* load) {
        load->Generation = currentAPIJSONCacheGeneration(org_id);
        return Db->LoadPolicies(org_id, &load->Policies);
      },
      out);
}

base::Error loadClientIdPs(const std::string& org_id, clientIdPsLoad* out) {
  return labelledLoad(
      idpsKey(org_id),
      [&](clientIdPsLoad* load) {
        load->Generations = currentClientIdPGenerations(org_id);
        return Db->LoadClientIdPs(org_id, &load->IdPs);
      },
      out);
}

}  // namespace norq::storage
