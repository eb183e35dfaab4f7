# The built-in pages: web/*.html packed at build time into constant data, with the
# service origin of this build written into the start page. A page edit re-runs the
# packer, so the stored script hashes always belong to the stored text.
# (builtin_pages.cpp, the record over the data, is part of parlune_config.)
add_library(parlune_embedded_pages STATIC ${origin_PAGES})
target_link_libraries(parlune_embedded_pages PUBLIC parlune_config PRIVATE parlune_warnings)
