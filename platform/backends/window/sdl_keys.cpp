/*
 * Translates an SDL key press into a PC key in two passes: first by key symbol, then, with Num
 * Lock off, by the position of the keypad key. What neither pass knows gives pc_key::none.
 */
#include "platform/backends/window/sdl_keys.hpp"

namespace platform {

pc_key key_of(const SDL_Keysym& k)
{
    // Keypad Enter is matched here, so it works whatever Num Lock says. Shift, Ctrl and Alt are
    // not looked at: Shift+F1 is still f1.
    switch (k.sym) {
    case SDLK_RETURN: return pc_key::enter;
    case SDLK_KP_ENTER: return pc_key::enter;
    case SDLK_ESCAPE: return pc_key::escape;
    case SDLK_BACKSPACE: return pc_key::backspace;
    case SDLK_TAB: return pc_key::tab;
    case SDLK_UP: return pc_key::up;
    case SDLK_DOWN: return pc_key::down;
    case SDLK_LEFT: return pc_key::left;
    case SDLK_RIGHT: return pc_key::right;
    case SDLK_HOME: return pc_key::home;
    case SDLK_END: return pc_key::end;
    case SDLK_PAGEUP: return pc_key::page_up;
    case SDLK_PAGEDOWN: return pc_key::page_down;
    case SDLK_INSERT: return pc_key::insert;
    case SDLK_DELETE: return pc_key::del;
    case SDLK_F1: return pc_key::f1;
    case SDLK_F2: return pc_key::f2;
    case SDLK_F3: return pc_key::f3;
    case SDLK_F4: return pc_key::f4;
    case SDLK_F5: return pc_key::f5;
    case SDLK_F6: return pc_key::f6;
    case SDLK_F7: return pc_key::f7;
    case SDLK_F8: return pc_key::f8;
    case SDLK_F9: return pc_key::f9;
    case SDLK_F10: return pc_key::f10;
    case SDLK_F11: return pc_key::f11;
    case SDLK_F12: return pc_key::f12;
    default: break;
    }
    // With Num Lock off the keypad is a second set of cursor keys; with it
    // on, its digits arrive as typed text.
    if ((k.mod & KMOD_NUM) == 0) {
        // The scancode names the physical key. Keypad 8 has a symbol of its own that the first
        // switch does not list, so it gets here and becomes up; keypad 5 has no cursor meaning and
        // gives none.
        switch (k.scancode) {
        case SDL_SCANCODE_KP_8: return pc_key::up;
        case SDL_SCANCODE_KP_2: return pc_key::down;
        case SDL_SCANCODE_KP_4: return pc_key::left;
        case SDL_SCANCODE_KP_6: return pc_key::right;
        case SDL_SCANCODE_KP_7: return pc_key::home;
        case SDL_SCANCODE_KP_1: return pc_key::end;
        case SDL_SCANCODE_KP_9: return pc_key::page_up;
        case SDL_SCANCODE_KP_3: return pc_key::page_down;
        case SDL_SCANCODE_KP_0: return pc_key::insert;
        case SDL_SCANCODE_KP_PERIOD: return pc_key::del;
        default: break;
        }
    }
    return pc_key::none;
}

} // namespace platform
