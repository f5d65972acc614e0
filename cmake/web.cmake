# The web page (Emscripten). SDL 1.2 and the picture loader come with
# emscripten, in the page's JavaScript: they stand in for the desktop's
# pkg-config targets. libopenmpt comes from tools/web-deps.sh's prefix,
# through PKG_CONFIG_LIBDIR (the web preset).
add_library(PkgConfig::SDL INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL INTERFACE ${EMSCRIPTEN_SYSROOT}/include/SDL)

# IMG_Load through stb_image, decoded in the page itself: the browser's own
# decoder would need the pictures known before the program starts.
add_library(PkgConfig::SDL_IMAGE INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL_IMAGE INTERFACE PkgConfig::SDL)
target_link_options(PkgConfig::SDL_IMAGE INTERFACE -sSTB_IMAGE=1)

# libopenmpt reports a broken file by throwing inside itself, and the sound
# library catches whatever reaches its C interface: without exceptions either
# would end the page.
target_compile_options(raftlamp_options INTERFACE -fexceptions)
target_link_options(raftlamp_options INTERFACE -fexceptions)
