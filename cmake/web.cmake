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
# would end the page. WebAssembly's own, as tools/web-deps.sh builds it.
target_compile_options(raftlamp_options INTERFACE -fwasm-exceptions)
target_link_options(raftlamp_options INTERFACE -fwasm-exceptions)

# Our code as LLVM bitcode too, optimised at the link with the libraries'
# (tools/web-deps.sh builds them so), and the whole for size: the page's
# download and compile are most of its start.
target_compile_options(raftlamp_options INTERFACE -flto)
target_link_options(raftlamp_options INTERFACE -flto -Oz)

# What makes a program a page for packaging/web/index.html, which fetches
# data/ into its file system before main runs and calls these. The runtime
# ends with the program, so the page can say so; songs of any size need
# memory that grows.
add_library(raftlamp_web_page INTERFACE)
add_library(raftlamp::web_page ALIAS raftlamp_web_page)
target_link_options(raftlamp_web_page INTERFACE -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1
    -sEXIT_RUNTIME=1 "-sEXPORTED_RUNTIME_METHODS=FS,addRunDependency,removeRunDependency")
# What it exports: SDL's picture loader calls stb_image from JavaScript.
set(RAFTLAMP_WEB_EXPORTS _main _malloc _free _stbi_load _stbi_load_from_memory _stbi_image_free)
target_link_options(raftlamp_web_page INTERFACE
    "-sEXPORTED_FUNCTIONS=$<JOIN:${RAFTLAMP_WEB_EXPORTS},$<COMMA>>")
