# The web page, built by emcc as a project of its own (web/CMakeLists.txt)
# into build/web-page/, and the build's own site build/web/, made from it
# and Resources/ by pelmira-web as anyone makes one; the page's libraries
# are built once into build/web-deps/.
include(ExternalProject)
get_filename_component(PL_EMCC_REAL ${PELMIRA_EMCC} REALPATH)
get_filename_component(PL_EMSCRIPTEN_ROOT ${PL_EMCC_REAL} DIRECTORY)
find_file(PELMIRA_EMSCRIPTEN_TOOLCHAIN Emscripten.cmake PATHS ${PL_EMSCRIPTEN_ROOT}/cmake/Modules/Platform
          NO_DEFAULT_PATH REQUIRED)
set(PELMIRA_WEB_DIR ${CMAKE_BINARY_DIR}/web)
set(PL_WEB_PAGE_FILES ${PELMIRA_WEB_PAGE_DIR}/index.html ${PELMIRA_WEB_PAGE_DIR}/pelmira.js
                      ${PELMIRA_WEB_PAGE_DIR}/pelmira.wasm ${PELMIRA_WEB_PAGE_DIR}/bundle.js)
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
             -DPELMIRA_WEB_DEPS=${PL_WEB_DEPS} -DPELMIRA_WEB_OUT=${PELMIRA_WEB_PAGE_DIR}
             -DPELMIRA_VERSION=${PROJECT_VERSION} -DPELMIRA_WERROR=${PELMIRA_WERROR}
  # Debian's emcc runs its JavaScript tools with node, which must find acorn.
  BUILD_COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${CMAKE_COMMAND} --build <BINARY_DIR> -j4
  INSTALL_COMMAND ""
  # The inner build knows its own sources; asking it every time is cheap.
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON
  BUILD_BYPRODUCTS ${PL_WEB_PAGE_FILES}
  DEPENDS pelmira_web_deps)

file(GLOB PL_RESOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Resources/*)
add_custom_command(
  OUTPUT ${PELMIRA_WEB_DIR}/bundle.json
  # Earlier builds wrote a page of another form there.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PELMIRA_WEB_DIR}
  COMMAND pelmira-web ${CMAKE_SOURCE_DIR}/Resources -o ${PELMIRA_WEB_DIR} --page ${PELMIRA_WEB_PAGE_DIR}
  DEPENDS pelmira-web ${PL_WEB_PAGE_FILES} ${PL_RESOURCES}
  COMMENT "Packing Resources/ with the web page into build/web"
  VERBATIM)
add_custom_target(pelmira_web_site ALL DEPENDS ${PELMIRA_WEB_DIR}/bundle.json)
install(DIRECTORY ${PELMIRA_WEB_PAGE_DIR}/ DESTINATION ${PELMIRA_WEB_PAGE_INSTALL})
