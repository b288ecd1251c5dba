// The giflib functions recordings use, looked up in the library the first
// time a recording is opened: the other runs never load giflib.
//
// Include this instead of <gif_lib.h>: each call then goes through the
// table, and reads as giflib's own. Anything new a recording calls is added
// to TELVORA_GIF_FUNCTIONS and given its line below.
#pragma once

#include <gif_lib.h>

#include <string>

// One function a line, alphabetical.
// clang-format off
#define TELVORA_GIF_FUNCTIONS(X) \
    X(EGifCloseFile) \
    X(EGifGCBToExtension) \
    X(EGifOpen) \
    X(EGifPutExtension) \
    X(EGifPutExtensionBlock) \
    X(EGifPutExtensionLeader) \
    X(EGifPutExtensionTrailer) \
    X(EGifPutScreenDesc) \
    X(EGifSetGifVersion) \
    X(GifErrorString) \
    X(GifFreeMapObject) \
    X(GifMakeMapObject)
// clang-format on

namespace platform {

struct gif_functions {
#define TELVORA_GIF_POINTER(name) decltype(&::name) name = nullptr;
    TELVORA_GIF_FUNCTIONS(TELVORA_GIF_POINTER)
#undef TELVORA_GIF_POINTER
};

// Filled by load_gif.
extern gif_functions gif;

// Loads giflib (once; TELVORA_GIF_LIBRARY, when set, names the file) and
// finds every function above. False, with why in a few words, when the
// library cannot be loaded or lacks one of them; the table is then left
// empty.
bool load_gif(std::string& why_not);

} // namespace platform

#ifndef TELVORA_GIF_TABLE_ONLY
#define EGifCloseFile platform::gif.EGifCloseFile
#define EGifGCBToExtension platform::gif.EGifGCBToExtension
#define EGifOpen platform::gif.EGifOpen
#define EGifPutExtension platform::gif.EGifPutExtension
#define EGifPutExtensionBlock platform::gif.EGifPutExtensionBlock
#define EGifPutExtensionLeader platform::gif.EGifPutExtensionLeader
#define EGifPutExtensionTrailer platform::gif.EGifPutExtensionTrailer
#define EGifPutScreenDesc platform::gif.EGifPutScreenDesc
#define EGifSetGifVersion platform::gif.EGifSetGifVersion
#define GifErrorString platform::gif.GifErrorString
#define GifFreeMapObject platform::gif.GifFreeMapObject
#define GifMakeMapObject platform::gif.GifMakeMapObject
#endif
