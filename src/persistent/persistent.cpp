/*
 * Compares the type name with each known driver name, builds the matching driver and hands it out
 * as the common storage interface.
 */
#include "persistent/persistent.h"

#include <string>

#include "persistent/internal/driver/mgo/mgo_driver.h"
#include "persistent/internal/driver/mongo/mongo_driver.h"
#include "persistent/internal/driver/postgres/postgres_driver.h"

namespace norq::persistent {

base::Error NewPersistentStorage(const ClientOpts& opts, std::shared_ptr<PersistentStorage>* out) {
  // Reset first, so the caller holds null after any failure; the driver is moved in only once it
  // was built.
  out->reset();
  const ClientOpts copy = opts;
  if (copy.Type == kMongoGo) {
    std::shared_ptr<internal::driver::mongo::mongoDriver> d;
    if (base::Error err = internal::driver::mongo::NewMongoDriver(copy, &d)) return err;
    *out = std::move(d);
    return {};
  }
  if (copy.Type == kMgo) {
    std::shared_ptr<internal::driver::mgo::mgoDriver> d;
    if (base::Error err = internal::driver::mgo::NewMgoDriver(copy, &d)) return err;
    *out = std::move(d);
    return {};
  }
  if (copy.Type == kPostgres) {
    std::shared_ptr<internal::driver::postgres::driver> d;
    // This driver takes a pointer to the local copy, which lives only until this function returns.
    if (base::Error err = internal::driver::postgres::NewPostgresDriver(&copy, &d)) return err;
    *out = std::move(d);
    return {};
  }
  return base::New("invalid driver");
}

}  // namespace norq::persistent
