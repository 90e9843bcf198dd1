# The web page of the wasi build: target web makes the folder web/ in the build folder, which any
# static host can serve, and target web-zip packs it for a release (cmake/web_zip.py).
if(NOT MaticePlatform STREQUAL "wasi")
  return()
endif()

find_program(MATICE_WASM_OPT wasm-opt)
find_program(MATICE_NPM npm)
if(NOT MATICE_WASM_OPT OR NOT MATICE_NPM)
  foreach(Target web web-zip)
    add_custom_target(${Target}
      COMMAND ${CMAKE_COMMAND} -E echo "the page needs wasm-opt and npm: apt-get install binaryen npm"
      COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
  endforeach()
  return()
endif()

set(MaticeWebSource ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(MaticeWeb ${CMAKE_CURRENT_BINARY_DIR}/web)
# The page's packages are installed here from the lockfile, so that the source tree stays clean.
set(MaticeWebPackages ${CMAKE_CURRENT_BINARY_DIR}/web-packages)
set(MaticeWebModules ${MaticeWebPackages}/node_modules)
add_custom_command(OUTPUT ${MaticeWebModules}/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MaticeWebPackages}
  COMMAND ${CMAKE_COMMAND} -E copy ${MaticeWebSource}/package.json
          ${MaticeWebSource}/package-lock.json ${MaticeWebPackages}
  COMMAND ${MATICE_NPM} ci --prefix ${MaticeWebPackages} --no-audit --no-fund --ignore-scripts
  DEPENDS ${MaticeWebSource}/package.json ${MaticeWebSource}/package-lock.json
  COMMENT "npm ci: the page's packages from web/package-lock.json" VERBATIM)

# From the packages: the terminal as an ES module with its stylesheet and its add-on that fits
# it to the page's width, the WASI host's modules that the page imports, and the licences that
# come with them. The scripts and the stylesheet go to web-bundle/, beside the page's own, and
# esbuild makes them and page.js one script of the page's folder, and the terminal's stylesheet
# and page.css one stylesheet, so that the first prompt waits for one request of each; the
# licences go to the page's folder.
set(MaticeWebBundle ${CMAKE_CURRENT_BINARY_DIR}/web-bundle)
set(MaticeWebCopies
  @xterm/xterm/lib/xterm.mjs xterm/xterm.js
  @xterm/xterm/css/xterm.css xterm/xterm.css
  @xterm/xterm/LICENSE xterm/LICENSE
  @xterm/addon-fit/lib/addon-fit.mjs xterm/addon-fit.js
  @xterm/addon-fit/LICENSE xterm/LICENSE-addon-fit
  @bjorn3/browser_wasi_shim/dist/wasi.js wasi-shim/wasi.js
  @bjorn3/browser_wasi_shim/dist/wasi_defs.js wasi-shim/wasi_defs.js
  @bjorn3/browser_wasi_shim/dist/fd.js wasi-shim/fd.js
  @bjorn3/browser_wasi_shim/dist/debug.js wasi-shim/debug.js
  @bjorn3/browser_wasi_shim/LICENSE-MIT wasi-shim/LICENSE-MIT
  @bjorn3/browser_wasi_shim/LICENSE-APACHE wasi-shim/LICENSE-APACHE)
set(MaticeWebCommands)
set(MaticeWebFiles)
set(MaticeWebScripts)
set(MaticeWebStyles)
while(MaticeWebCopies)
  list(POP_FRONT MaticeWebCopies From To)
  if(To MATCHES "[.]css$")
    list(APPEND MaticeWebCommands
         COMMAND ${CMAKE_COMMAND} -E copy ${MaticeWebModules}/${From} ${MaticeWebBundle}/${To})
    list(APPEND MaticeWebStyles ${MaticeWebBundle}/${To})
  elseif(To MATCHES "[.]js$")
    # Without the reference to a source map, which the page does not ship.
    list(APPEND MaticeWebCommands COMMAND ${CMAKE_COMMAND} -DFROM=${MaticeWebModules}/${From}
         -DTO=${MaticeWebBundle}/${To} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_copy.cmake)
    list(APPEND MaticeWebScripts ${MaticeWebBundle}/${To})
  else()
    list(APPEND MaticeWebCommands
         COMMAND ${CMAKE_COMMAND} -E copy ${MaticeWebModules}/${From} ${MaticeWeb}/${To})
    list(APPEND MaticeWebFiles ${MaticeWeb}/${To})
  endif()
endwhile()
add_custom_command(OUTPUT ${MaticeWebFiles} ${MaticeWebScripts} ${MaticeWebStyles}
  ${MaticeWebCommands}
  DEPENDS ${MaticeWebModules}/.package-lock.json ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_copy.cmake
  VERBATIM)
foreach(File page.js line_discipline.js)
  add_custom_command(OUTPUT ${MaticeWebBundle}/${File}
    COMMAND ${CMAKE_COMMAND} -E copy ${MaticeWebSource}/${File} ${MaticeWebBundle}/${File}
    DEPENDS ${MaticeWebSource}/${File} VERBATIM)
  list(APPEND MaticeWebScripts ${MaticeWebBundle}/${File})
endforeach()
# The width of the widest row that the program prints, for the page's terminal, bundled into
# page.js: LargestCount cells of CellWidth characters, as the program's headers state them.
set(MaticeWidestRow 1)
foreach(Fact src/dialogue/count_prompt.h:LargestCount src/matrix/matrix.h:CellWidth)
  string(REPLACE ":" ";" Fact ${Fact})
  list(GET Fact 0 Header)
  list(GET Fact 1 Name)
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${Header} Line REGEX "${Name} = [0-9]+;")
  if(NOT Line MATCHES "${Name} = ([0-9]+)")
    message(FATAL_ERROR "${Header}: no line \"${Name} = N;\" for the page's width")
  endif()
  math(EXPR MaticeWidestRow "${MaticeWidestRow} * ${CMAKE_MATCH_1}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/${Header})
endforeach()
file(CONFIGURE OUTPUT ${MaticeWebBundle}/widest_row.js CONTENT "\
// Written by the build from the program's headers: the characters of the widest printed row.
export const WidestRow = ${MaticeWidestRow};
")
list(APPEND MaticeWebScripts ${MaticeWebBundle}/widest_row.js)
# One ES module, minified, the same for the same sources wherever it is built (esbuild, pinned
# in web/package-lock.json).
add_custom_command(OUTPUT ${MaticeWeb}/page.js
  COMMAND ${MaticeWebModules}/.bin/esbuild ${MaticeWebBundle}/page.js --bundle --format=esm
          --minify --target=es2022 --log-level=warning --outfile=${MaticeWeb}/page.js
  DEPENDS ${MaticeWebScripts} COMMENT "esbuild: web/page.js, one script" VERBATIM)
list(APPEND MaticeWebFiles ${MaticeWeb}/page.js)
# One stylesheet, minified: page.css imports the terminal's.
add_custom_command(OUTPUT ${MaticeWebBundle}/page.css
  COMMAND ${CMAKE_COMMAND} -E copy ${MaticeWebSource}/page.css ${MaticeWebBundle}/page.css
  DEPENDS ${MaticeWebSource}/page.css VERBATIM)
add_custom_command(OUTPUT ${MaticeWeb}/page.css
  COMMAND ${MaticeWebModules}/.bin/esbuild ${MaticeWebBundle}/page.css --bundle --minify
          --log-level=warning --outfile=${MaticeWeb}/page.css
  DEPENDS ${MaticeWebBundle}/page.css ${MaticeWebStyles}
  COMMENT "esbuild: web/page.css, one stylesheet" VERBATIM)
list(APPEND MaticeWebFiles ${MaticeWeb}/page.css)

# The page's own files, and the program's licence.
foreach(File index.html manifest.webmanifest)
  add_custom_command(OUTPUT ${MaticeWeb}/${File}
    COMMAND ${CMAKE_COMMAND} -E copy ${MaticeWebSource}/${File} ${MaticeWeb}/${File}
    DEPENDS ${MaticeWebSource}/${File} VERBATIM)
  list(APPEND MaticeWebFiles ${MaticeWeb}/${File})
endforeach()
# Its icons, drawn by a script.
find_package(Python3 COMPONENTS Interpreter QUIET)
set(MaticeWebIcons ${MaticeWeb}/icon.svg ${MaticeWeb}/icon-192.png ${MaticeWeb}/icon-512.png)
add_custom_command(OUTPUT ${MaticeWebIcons}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_icons.py ${MaticeWeb}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_icons.py VERBATIM)
list(APPEND MaticeWebFiles ${MaticeWebIcons})
add_custom_command(OUTPUT ${MaticeWeb}/LICENSE
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${MaticeWeb}/LICENSE
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE VERBATIM)
list(APPEND MaticeWebFiles ${MaticeWeb}/LICENSE)
# The notice of wasi-libc, which the module links in (cmake/notices.cmake).
foreach(Notice ${MaticeNotices})
  get_filename_component(Name ${Notice} NAME)
  add_custom_command(OUTPUT ${MaticeWeb}/${Name}
    COMMAND ${CMAKE_COMMAND} -E copy ${Notice} ${MaticeWeb}/${Name} DEPENDS ${Notice} VERBATIM)
  list(APPEND MaticeWebFiles ${MaticeWeb}/${Name})
endforeach()

# The module, made able to wait for a line on the page's main thread: binaryen's asyncify lets
# the import fd_read unwind the module's stack and rewind it once the user has typed a line.
add_custom_command(OUTPUT ${MaticeWeb}/matice.wasm
  COMMAND ${MATICE_WASM_OPT} $<TARGET_FILE:matice> --asyncify
          --pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read -O2
          -o ${MaticeWeb}/matice.wasm
  DEPENDS matice COMMENT "wasm-opt --asyncify: web/matice.wasm" VERBATIM)
list(APPEND MaticeWebFiles ${MaticeWeb}/matice.wasm)

# start.js minified, an ES2017 script as its source is (it runs in browsers that page.js does
# not); then the service worker, with each file that it keeps and its revision, and start.js,
# with the build's id (cmake/web_worker.py).
add_custom_command(OUTPUT ${MaticeWebBundle}/start.js
  COMMAND ${MaticeWebModules}/.bin/esbuild ${MaticeWebSource}/start.js --minify --target=es2017
          --log-level=warning --outfile=${MaticeWebBundle}/start.js
  DEPENDS ${MaticeWebSource}/start.js ${MaticeWebModules}/.package-lock.json
  COMMENT "esbuild: start.js, minified" VERBATIM)
add_custom_command(OUTPUT ${MaticeWeb}/service-worker.js ${MaticeWeb}/start.js
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_worker.py
          ${MaticeWebSource}/service-worker.js ${MaticeWeb} ${PROJECT_VERSION}
          ${MaticeWebBundle}/start.js
  DEPENDS ${MaticeWebFiles} ${MaticeWebSource}/service-worker.js ${MaticeWebBundle}/start.js
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_worker.py VERBATIM)
list(APPEND MaticeWebFiles ${MaticeWeb}/service-worker.js ${MaticeWeb}/start.js)

add_custom_target(web DEPENDS ${MaticeWebFiles})
# The page test refuses a folder older than what it is built from.
include(cmake/built_stamp.cmake)
matice_rebuild_command(MaticeRebuild wasi)
matice_built_stamp(web web "${MaticeRebuild} --target web" src web cmake CMakeLists.txt)

# The folder as a zip for a release, the same for every build of one commit (needs Python 3).
set(MaticeWebZip ${CMAKE_CURRENT_BINARY_DIR}/matice-${PROJECT_VERSION}-web.zip)
add_custom_target(web-zip
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_zip.py ${MaticeWeb}
          matice-${PROJECT_VERSION}-web ${MaticeWebZip} ${CMAKE_CURRENT_SOURCE_DIR}
  BYPRODUCTS ${MaticeWebZip} VERBATIM)
add_dependencies(web-zip web)
