// The SDL keys that have no character of their own, as PC keys.
#pragma once

#include "platform/input/keymap.hpp"

#include <SDL.h>

namespace platform {

// The PC key of a pressed key that types no text (Enter, the arrows, the
// function keys, the keypad with Num Lock off); pc_key::none for the rest.
pc_key key_of(const SDL_Keysym& k);

} // namespace platform
