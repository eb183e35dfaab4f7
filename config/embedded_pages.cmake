# The built-in pages: web/*.html packed at build time into constant data, with the
# service origin of this build written into the start page. A page edit re-runs the
# packer, so the stored script hashes always belong to the stored text.
# (builtin_pages.cpp, the record over the data, is part of parlune_config.)
set(PARLUNE_PAGES_DATA ${PROJECT_BINARY_DIR}/generated/config/embedded_pages_data.cpp)
parlune_pack_pages(${PARLUNE_PAGES_DATA} ${PARLUNE_SERVICE_ORIGIN} ${PROJECT_BINARY_DIR}/generated/config/build_settings.h)
add_library(parlune_embedded_pages STATIC ${PARLUNE_PAGES_DATA})
target_link_libraries(parlune_embedded_pages PUBLIC parlune_config PRIVATE parlune_warnings)
