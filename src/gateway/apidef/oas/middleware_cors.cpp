/*
 * Copies the cross-origin settings between the gateway extension and the classic record, one
 * assignment per field in each direction. A new field must be added to both methods, or it is lost
 * on a round trip.
 */
#include "gateway/apidef/oas/middleware_cors.h"

#include "gateway/apidef/cors.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(CORS)

void CORS::Fill(const apidef::CORSConfig& classic) {
  Enabled = classic.Enable;
  MaxAge = classic.MaxAge;
  AllowCredentials = classic.AllowCredentials;
  ExposedHeaders = classic.ExposedHeaders;
  AllowedHeaders = classic.AllowedHeaders;
  OptionsPassthrough = classic.OptionsPassthrough;
  Debug = classic.Debug;
  AllowedOrigins = classic.AllowedOrigins;
  AllowedMethods = classic.AllowedMethods;
}

// Overwrites the nine classic fields even with zero values, so a default CORS clears earlier
// lists.
void CORS::ExtractTo(apidef::CORSConfig* classic) const {
  classic->Enable = Enabled;
  classic->MaxAge = MaxAge;
  classic->AllowCredentials = AllowCredentials;
  classic->ExposedHeaders = ExposedHeaders;
  classic->AllowedHeaders = AllowedHeaders;
  classic->OptionsPassthrough = OptionsPassthrough;
  classic->Debug = Debug;
  classic->AllowedOrigins = AllowedOrigins;
  classic->AllowedMethods = AllowedMethods;
}

}  // namespace norq::gateway::apidef::oas
