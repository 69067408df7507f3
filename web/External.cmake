# The web page, built by emcc as a project of its own (web/CMakeLists.txt)
# into build/web/; its libraries are built once into build/web-deps/.
include(ExternalProject)
get_filename_component(PL_EMCC_REAL ${PELMIRA_EMCC} REALPATH)
get_filename_component(PL_EMSCRIPTEN_ROOT ${PL_EMCC_REAL} DIRECTORY)
find_file(PELMIRA_EMSCRIPTEN_TOOLCHAIN Emscripten.cmake PATHS ${PL_EMSCRIPTEN_ROOT}/cmake/Modules/Platform
          NO_DEFAULT_PATH REQUIRED)
set(PELMIRA_WEB_DIR ${CMAKE_BINARY_DIR}/web)
set(PL_WEB_DEPS ${CMAKE_BINARY_DIR}/web-deps)

add_custom_command(
  OUTPUT ${PL_WEB_DEPS}/built.stamp
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/web/build-deps.sh ${PL_WEB_DEPS}
  COMMAND ${CMAKE_COMMAND} -E touch ${PL_WEB_DEPS}/built.stamp
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/web/build-deps.sh
  COMMENT "Building zlib, libpng and FreeType with emcc"
  USES_TERMINAL)
add_custom_target(pelmira_web_deps DEPENDS ${PL_WEB_DEPS}/built.stamp)

ExternalProject_Add(pelmira_web
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/web
  BINARY_DIR ${CMAKE_BINARY_DIR}/web-build
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PELMIRA_EMSCRIPTEN_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
             -DPELMIRA_WEB_DEPS=${PL_WEB_DEPS} -DPELMIRA_WEB_OUT=${PELMIRA_WEB_DIR}
             -DPELMIRA_VERSION=${PROJECT_VERSION} -DPELMIRA_WERROR=${PELMIRA_WERROR}
  # Debian's emcc runs its JavaScript tools with node, which must find acorn.
  BUILD_COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${CMAKE_COMMAND} --build <BINARY_DIR> -j4
  INSTALL_COMMAND ""
  # The inner build knows its own sources; asking it every time is cheap.
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON
  DEPENDS pelmira_web_deps)
