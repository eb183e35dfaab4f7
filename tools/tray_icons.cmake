# draw_tray_icons: draws the two tray images at build time (see src/shell/CMakeLists.txt).
add_executable(draw_tray_icons ${CMAKE_CURRENT_LIST_DIR}/draw_tray_icons.cpp)
target_link_libraries(draw_tray_icons PRIVATE PkgConfig::CAIRO parlune_warnings)

# parlune_draw_tray_icons(<output.cpp> <png folder>): the custom command that draws them.
function(parlune_draw_tray_icons output png_dir)
  get_filename_component(out_dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output} ${png_dir}/tray_badge.png ${png_dir}/tray_plain.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${png_dir} ${out_dir}
    COMMAND draw_tray_icons --png-dir ${png_dir} --out ${output}
    DEPENDS draw_tray_icons
    COMMENT "Drawing the tray images"
    VERBATIM)
endfunction()

# parlune_draw_app_icons(<folder> <size>...): the custom command that draws the plain mark
# as <folder>/<N>x<N>.png for each size; PARLUNE_APP_ICONS is set to those files.
function(parlune_draw_app_icons dir)
  set(files)
  foreach(size ${ARGN})
    list(APPEND files ${dir}/${size}x${size}.png)
  endforeach()
  string(REPLACE ";" "," sizes "${ARGN}")
  add_custom_command(OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND draw_tray_icons --icon-dir ${dir} --icon-sizes ${sizes}
    DEPENDS draw_tray_icons
    COMMENT "Drawing the application icon"
    VERBATIM)
  set(PARLUNE_APP_ICONS ${files} PARENT_SCOPE)
endfunction()
