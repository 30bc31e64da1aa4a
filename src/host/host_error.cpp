/*
 * Throws a host error as the Failure that fault_from_host_error picks for it.
 */
#include "host/host_error.h"

namespace keldor {

void fail_host_error(int error_number, HostOp op) {
  throw Failure(fault_from_host_error(error_number, op));
}

}  // namespace keldor
