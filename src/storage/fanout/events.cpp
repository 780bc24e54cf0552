/*
 * Instantiates here, once, the record descriptions that the header declares extern.
 */
#include "storage/fanout/events.h"

namespace norq::storage::fanout {

NORQ_RECORD_INSTANCE(WebhookMeta)
NORQ_RECORD_INSTANCE(Notification)
NORQ_RECORD_INSTANCE(UserKeyResetData)
NORQ_RECORD_INSTANCE(clientIdPChangedPayload)

}  // namespace norq::storage::fanout
