# pack_pages: packs web/*.html into generated C++ data (see config/embedded_pages.cmake).
# It compiles the two hashing helpers itself so that it does not wait for the rest of
# parlune_base.
add_executable(pack_pages
  ${CMAKE_CURRENT_LIST_DIR}/pack_pages.cpp
  ${PROJECT_SOURCE_DIR}/src/base/sha256.cpp
  ${PROJECT_SOURCE_DIR}/src/base/base64.cpp)
target_include_directories(pack_pages PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pack_pages PRIVATE OpenSSL::Crypto PkgConfig::BROTLI parlune_warnings)

# parlune_pack_pages(<output.cpp> <service origin> [extra dependencies...]): the custom
# command that packs the three pages with the given origin written into the start page.
# Pass a file that changes with the origin, so a new origin repacks the pages.
function(parlune_pack_pages output origin)
  set(web ${PROJECT_SOURCE_DIR}/web)
  add_custom_command(OUTPUT ${output}
    COMMAND pack_pages --origin ${origin} --out ${output}
            --page /popup.html=${web}/popup.html
            --page /index.html=${web}/index.html
            --page /notif-popup.html=${web}/notif-popup.html
    DEPENDS pack_pages ${web}/popup.html ${web}/index.html ${web}/notif-popup.html ${ARGN}
    COMMENT "Packing embedded pages for ${origin}"
    VERBATIM)
endfunction()
