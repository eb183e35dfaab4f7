# What `cmake --install` puts on a desktop: the program, its launcher entry named after
# the identifier, and its icon in the hicolor theme. The entry's name, the windows' class
# (the GTK backend sets it) and the launcher-entry count's address all are the identifier.

# For the current user unless a prefix is given: self-update replaces the program where
# it is installed, so that folder must be the user's to write.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND IS_ABSOLUTE "$ENV{HOME}")
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

# An identity text, read from the one place the program keeps it.
function(parlune_identity_text constant out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/config/identity.h line REGEX "${constant} = \"" ENCODING UTF-8)
  string(REGEX REPLACE ".*${constant} = \"([^\"]*)\".*" "\\1" value "${line}")
  if(value STREQUAL "" OR value STREQUAL line)
    message(FATAL_ERROR "config/identity.h has no ${constant}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
parlune_identity_text(kIdentifier PARLUNE_IDENTIFIER)
parlune_identity_text(kProductName PARLUNE_PRODUCT_NAME)
parlune_identity_text(kDescription PARLUNE_DESCRIPTION)

# The icon at the sizes of the program's own art: the window icon and its badge (16),
# the badged window icon (32), the tray image (128) and its double (256).
set(PARLUNE_ICON_SIZES 16 32 128 256)
parlune_draw_app_icons(${PROJECT_BINARY_DIR}/app_icons ${PARLUNE_ICON_SIZES})
add_custom_target(parlune_app_icons ALL DEPENDS ${PARLUNE_APP_ICONS})

# parlune_install_program(<target>): installs the program with its entry and icons.
function(parlune_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(size ${PARLUNE_ICON_SIZES})
    install(FILES ${PROJECT_BINARY_DIR}/app_icons/${size}x${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${PARLUNE_IDENTIFIER}.png)
  endforeach()
  # The entry names the installed program by its full path, known only once the prefix
  # is (`cmake --install --prefix` may change it): written at install time.
  install(CODE "
    set(ENTRY_TEMPLATE [==[${PROJECT_SOURCE_DIR}/data/launcher.desktop.in]==])
    set(ENTRY_STAGE [==[${PROJECT_BINARY_DIR}/launcher/${PARLUNE_IDENTIFIER}.desktop]==])
    set(ENTRY_PROGRAM [==[${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>]==])
    set(ENTRY_DESTINATION [==[${CMAKE_INSTALL_DATADIR}/applications]==])
    set(ENTRY_NAME [==[${PARLUNE_PRODUCT_NAME}]==])
    set(ENTRY_COMMENT [==[${PARLUNE_DESCRIPTION}]==])
    set(ENTRY_ICON [==[${PARLUNE_IDENTIFIER}]==])
    set(ENTRY_WM_CLASS [==[${PARLUNE_IDENTIFIER}]==])
    include([==[${PROJECT_SOURCE_DIR}/cmake/InstallLauncherEntry.cmake]==])")
endfunction()
