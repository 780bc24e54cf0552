/*
 * Defines the special members that StorageConfig declares in the header.
 */
#include "config/kesp_config.h"

namespace norq::config {

NORQ_RECORD_SPECIAL_MEMBERS_DEFAULT(StorageConfig);

}  // namespace norq::config
