# The program as a desktop program: its menu entry, icon, AppStream metadata, manual pages,
# copyright and changelog, and the daily backup's systemd user units, installed by
# `cmake --install` beside the binaries and the pictures, and the Debian package that CPack
# makes of them all (./package.sh).
#
# Everything the install rules of the main list install goes into the package, so a tool
# added there with its own install() is packed too.

set(IMS_APP_ID org.brelvane.ims)
set(IMS_MAINTAINER "The Brelvane till developers <till@brelvane.example>")

# ---- desktop entry and AppStream metadata ---------------------------------------------------
install(FILES packaging/${IMS_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/${IMS_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# ---- the daily backup: a systemd user service and its timer, off until the owner enables it --
# The service names ims-setup where it is installed.
configure_file(packaging/ims-backup.service.in ${CMAKE_BINARY_DIR}/systemd/ims-backup.service
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/systemd/ims-backup.service packaging/ims-backup.timer
        DESTINATION lib/systemd/user)

# ---- the icon: the title bar's cat head, drawn by the picture generator at each size ----------
set(IMS_ICON_SIZES 48 64 128 256)
set(IMS_ICON_FILES)
foreach(size ${IMS_ICON_SIZES})
  list(APPEND IMS_ICON_FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/${IMS_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${IMS_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:ims-draw-pictures> --icons ${CMAKE_BINARY_DIR}/icons
  DEPENDS ims-draw-pictures
  COMMENT "Drawing the icon"
  VERBATIM)

# ---- manual pages and the package's documents, compressed as Debian keeps them --------------
set(IMS_COMPRESSED)
# output is {file}.gz: the source is copied to {file}, which gzip replaces (without a time
# stamp, so that the same source gives the same bytes).
function(ims_compressed source output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${plain}
    COMMAND gzip -n -9 -f ${plain}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    VERBATIM)
  set(IMS_COMPRESSED ${IMS_COMPRESSED} ${output} PARENT_SCOPE)
endfunction()
ims_compressed(packaging/ims.1 ${CMAKE_BINARY_DIR}/man/ims.1.gz)
ims_compressed(packaging/ims-setup.1 ${CMAKE_BINARY_DIR}/man/ims-setup.1.gz)
ims_compressed(packaging/ims-takings.1 ${CMAKE_BINARY_DIR}/man/ims-takings.1.gz)
ims_compressed(packaging/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)

add_custom_target(ims-desktop-files ALL DEPENDS ${IMS_ICON_FILES} ${IMS_COMPRESSED})

install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_BINARY_DIR}/man/ims.1.gz ${CMAKE_BINARY_DIR}/man/ims-setup.1.gz
              ${CMAKE_BINARY_DIR}/man/ims-takings.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the Debian package -----------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ims)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${IMS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "till and back office for a small shop")
set(CPACK_PACKAGE_DESCRIPTION "A desktop till and back office for a small shop. Staff log in with their
employee ID: cashiers sell from the billing window, which saves every bill
as a text file and prints it, and administrators keep the employees,
suppliers, categories, products and store details from the dashboard and
read the saved bills. One shop folder holds an SQLite database, the bills
and the settings. ims-setup makes a shop, backs it up and restores it;
ims-takings reports the takings day by day from the saved bills.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${IMS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link come from dpkg-shlibdeps; what is loaded at run time is named
# here: Qt's platform plugins, and the fonts that stand in for the families the windows name.
# The fonts are the ones scripts/deps.sh installs for the build, so the two lists stay one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/scripts/deps.sh IMS_DEPS_SCRIPT)
string(REGEX MATCHALL "fonts-[a-z0-9.+-]+" IMS_FONT_PACKAGES "${IMS_DEPS_SCRIPT}")
list(REMOVE_DUPLICATES IMS_FONT_PACKAGES)
if(NOT IMS_FONT_PACKAGES)
  message(FATAL_ERROR "scripts/deps.sh names no font package")
endif()
list(JOIN IMS_FONT_PACKAGES ", " IMS_FONT_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, ${IMS_FONT_DEPENDS}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/scripts/deps.sh)
# lp, the default print command; libpq, which the program loads when a shop names a database
# server (a shop on ims.db never loads it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, libpq5")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
