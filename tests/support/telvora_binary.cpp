/*
 * Returns the TELVORA_BINARY macro, so the value is fixed at compile time.
 */
#include "tests/support/telvora_binary.hpp"

namespace testing_support {

const char* telvora_binary() { return TELVORA_BINARY; }

} // namespace testing_support
