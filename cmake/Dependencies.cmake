# Debian's packages, found through pkg-config; build.sh installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(JPEG REQUIRED)
find_package(Boost REQUIRED)
# https for the scripts' HTTP requests.
find_package(OpenSSL REQUIRED)

pkg_check_modules(SOLVANE_PC REQUIRED IMPORTED_TARGET
  sdl2 zlib libpng freetype2 fontconfig ogg vorbis vorbisfile theoradec lua5.1
  libavformat libavcodec libavutil libswscale libswresample)

add_library(solvane_deps INTERFACE)
target_link_libraries(solvane_deps INTERFACE
  PkgConfig::SOLVANE_PC JPEG::JPEG Boost::boost Threads::Threads ${CMAKE_DL_LIBS}
  OpenSSL::SSL OpenSSL::Crypto)
add_library(solvane::deps ALIAS solvane_deps)
