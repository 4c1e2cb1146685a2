# Debian's packages, found through pkg-config; build.sh installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(JPEG REQUIRED)
find_package(Boost REQUIRED)
# https for the scripts' HTTP requests.
find_package(OpenSSL REQUIRED)

pkg_check_modules(SOLVANE_PC REQUIRED IMPORTED_TARGET
  sdl2 zlib libpng freetype2 fontconfig ogg vorbis vorbisfile theoradec lua5.1
  # The GPU renderer: OpenGL, and EGL for contexts without a window.
  egl gl)

add_library(solvane_deps INTERFACE)
target_link_libraries(solvane_deps INTERFACE
  PkgConfig::SOLVANE_PC JPEG::JPEG Boost::boost Threads::Threads ${CMAKE_DL_LIBS})
# OpenSSL: headers only; the first https session loads the libraries.
target_include_directories(solvane_deps INTERFACE ${OPENSSL_INCLUDE_DIR})
# FFmpeg: headers only; the movie player loads the libraries when the first movie opens.
pkg_check_modules(SOLVANE_FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample)
target_include_directories(solvane_deps INTERFACE ${SOLVANE_FFMPEG_INCLUDE_DIRS})
# libdbus and libXext's DPMS: headers only; a full-window movie loads them to hear of a locked
# session, a starting screen saver or a monitor switched off.
pkg_check_modules(SOLVANE_POWER REQUIRED dbus-1 x11 xext)
target_include_directories(solvane_deps INTERFACE ${SOLVANE_POWER_INCLUDE_DIRS})
add_library(solvane::deps ALIAS solvane_deps)

# Movie encoders for the tests and benchmarks only: the engine decodes, the test tree makes movies.
pkg_check_modules(SOLVANE_MOVIE_ENCODERS REQUIRED IMPORTED_TARGET theoraenc
  vorbisenc)
