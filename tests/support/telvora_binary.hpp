// The program under test, as the build made it.
#pragma once

namespace testing_support {

const char* telvora_binary();

} // namespace testing_support
