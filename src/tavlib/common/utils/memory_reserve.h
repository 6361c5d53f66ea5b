#pragma once

namespace tavlib::common::utils {

// Memory held back for the moments the process runs out: an allocation by
// `new` that the system refuses is served from this reserve instead while it
// lasts, and its memory goes back to the reserve when deleted. So a request
// that runs out can still be answered and its values destroyed (destructors
// that allocate cannot fail), rather than end the process; only once the
// reserve too is spent does `new` throw std::bad_alloc.

// Sets the reserve aside; call once at start-up, before the threads start.
// Without it `new` behaves as usual.
void ArmMemoryReserve();

}  // namespace tavlib::common::utils
