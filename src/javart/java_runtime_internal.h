// What the tests of the runtime unpacking look at.
#pragma once

#include <atomic>

namespace javart {

// How many times this process has begun extracting a runtime archive under the lock.
extern std::atomic<unsigned> extractions;

} // namespace javart
