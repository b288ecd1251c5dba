// The SDL2 functions the window uses, looked up in the library the first
// time a window is wanted: a scripted or terminal run never loads SDL2 and
// the dozens of libraries it brings (sound, X11, Wayland, D-Bus).
//
// Include this instead of <SDL.h>: each SDL_Xxx call of the backend then goes
// through the table, and reads as SDL's own. Anything new the window calls is
// added to TELVORA_SDL_FUNCTIONS and given its line below.
#pragma once

#include <SDL.h>

#include <string>

// One function a line, alphabetical (clang-format would run them together).
// clang-format off
#define TELVORA_SDL_FUNCTIONS(X) \
    X(CreateRenderer)            \
    X(CreateTexture)             \
    X(CreateWindow)              \
    X(DestroyRenderer)           \
    X(DestroyTexture)            \
    X(DestroyWindow)             \
    X(GetDisplayUsableBounds)    \
    X(GetError)                  \
    X(GetRendererInfo)           \
    X(GetRendererOutputSize)     \
    X(GetTicks64)                \
    X(GetWindowFlags)            \
    X(HideWindow)                \
    X(InitSubSystem)             \
    X(LockTexture)               \
    X(PollEvent)                 \
    X(Quit)                      \
    X(RenderClear)               \
    X(RenderCopy)                \
    X(RenderPresent)             \
    X(SetHint)                   \
    X(SetRenderDrawColor)        \
    X(SetRenderTarget)           \
    X(SetTextureScaleMode)       \
    X(SetWindowFullscreen)       \
    X(SetWindowMinimumSize)      \
    X(SetWindowTitle)            \
    X(ShowWindow)                \
    X(StartTextInput)            \
    X(UnlockTexture)             \
    X(WaitEvent)                 \
    X(WaitEventTimeout)
// clang-format on

namespace platform {

struct sdl_functions {
#define TELVORA_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    TELVORA_SDL_FUNCTIONS(TELVORA_SDL_POINTER)
#undef TELVORA_SDL_POINTER
};

// Filled by load_sdl.
extern sdl_functions sdl;

// Loads SDL2 (once; TELVORA_SDL2_LIBRARY, when set, names the file) and finds
// every function above. False, with why in a few words, when the library
// cannot be loaded or lacks one of them; the table is then left empty.
bool load_sdl(std::string& why_not);

} // namespace platform

#define SDL_CreateRenderer platform::sdl.CreateRenderer
#define SDL_CreateTexture platform::sdl.CreateTexture
#define SDL_CreateWindow platform::sdl.CreateWindow
#define SDL_DestroyRenderer platform::sdl.DestroyRenderer
#define SDL_DestroyTexture platform::sdl.DestroyTexture
#define SDL_DestroyWindow platform::sdl.DestroyWindow
#define SDL_GetDisplayUsableBounds platform::sdl.GetDisplayUsableBounds
#define SDL_GetError platform::sdl.GetError
#define SDL_GetRendererInfo platform::sdl.GetRendererInfo
#define SDL_GetRendererOutputSize platform::sdl.GetRendererOutputSize
#define SDL_GetTicks64 platform::sdl.GetTicks64
#define SDL_GetWindowFlags platform::sdl.GetWindowFlags
#define SDL_HideWindow platform::sdl.HideWindow
#define SDL_InitSubSystem platform::sdl.InitSubSystem
#define SDL_LockTexture platform::sdl.LockTexture
#define SDL_PollEvent platform::sdl.PollEvent
#define SDL_Quit platform::sdl.Quit
#define SDL_RenderClear platform::sdl.RenderClear
#define SDL_RenderCopy platform::sdl.RenderCopy
#define SDL_RenderPresent platform::sdl.RenderPresent
#define SDL_SetHint platform::sdl.SetHint
#define SDL_SetRenderDrawColor platform::sdl.SetRenderDrawColor
#define SDL_SetRenderTarget platform::sdl.SetRenderTarget
#define SDL_SetTextureScaleMode platform::sdl.SetTextureScaleMode
#define SDL_SetWindowFullscreen platform::sdl.SetWindowFullscreen
#define SDL_SetWindowMinimumSize platform::sdl.SetWindowMinimumSize
#define SDL_SetWindowTitle platform::sdl.SetWindowTitle
#define SDL_ShowWindow platform::sdl.ShowWindow
#define SDL_StartTextInput platform::sdl.StartTextInput
#define SDL_UnlockTexture platform::sdl.UnlockTexture
#define SDL_WaitEvent platform::sdl.WaitEvent
#define SDL_WaitEventTimeout platform::sdl.WaitEventTimeout
