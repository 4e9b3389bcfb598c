# Installing kestrel like any Linux program (GNUInstallDirs), and its Debian
# package through CPack:
#   bin/               kestrel, saf, kestrel-check, kestrel-mkdemo
#   share/kestrel/demo the demo game the build generated
#   share/man/         the manual pages (docs/man/*.scd through scdoc, gzipped)
#   share/doc/kestrel/ README, the writer's guides, copyright, changelog.gz
#   share/applications, share/metainfo, share/icons/hicolor: the desktop's
# The programs find share/kestrel from their own real file (KESTREL_SHARE_FROM_BIN
# in kestrel_version.h), so a tree installed under any prefix, or moved, works.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(KESTREL_APP_ID "org.quillmoor.kestrel")
set(KESTREL_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(KESTREL_GENERATED "${PROJECT_BINARY_DIR}/packaging")
set(KESTREL_CONTACT "kestrel maintainers <maintainers@users.noreply.c-seed-abc4daf7.example>")

# The changelog's newest entry is this version's; its date is the release's.
file(STRINGS "${KESTREL_PACKAGING_DIR}/changelog" changelog_lines)
list(GET changelog_lines 0 changelog_head)
if(NOT changelog_head MATCHES "^kestrel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${changelog_head}\": its newest entry must be "
    "version ${PROJECT_VERSION}, the one of project(VERSION)")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(day "${CMAKE_MATCH_1}")
    set(year "${CMAKE_MATCH_3}")
    list(FIND months "${CMAKE_MATCH_2}" month)
    math(EXPR month "${month} + 1")
    # The same day as seconds since 1970 (days from the civil date), so that
    # the manual pages carry the release's date, not the build's.
    set(y "${year}")
    if(month LESS_EQUAL 2)
      math(EXPR y "${year} - 1")
    endif()
    math(EXPR era "${y} / 400")
    math(EXPR yoe "${y} - ${era} * 400")
    math(EXPR doy "(153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1")
    math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
    math(EXPR KESTREL_RELEASE_EPOCH "(${era} * 146097 + ${doe} - 719468) * 86400")
    if(month LESS 10)
      set(month "0${month}")
    endif()
    if(day LESS 10)
      set(day "0${day}")
    endif()
    set(KESTREL_RELEASE_DATE "${year}-${month}-${day}")
    break()
  endif()
endforeach()
if(NOT KESTREL_RELEASE_DATE)
  message(FATAL_ERROR "packaging/changelog: the newest entry has no \" -- NAME <MAIL>  DATE\" line")
endif()

# Generated: the AppStream metadata with this version, the gzipped changelog,
# the manual pages.
configure_file("${KESTREL_PACKAGING_DIR}/${KESTREL_APP_ID}.metainfo.xml.in"
  "${KESTREL_GENERATED}/${KESTREL_APP_ID}.metainfo.xml" @ONLY)
add_custom_command(
  OUTPUT "${KESTREL_GENERATED}/changelog.gz"
  COMMAND gzip -9 -n -c "${KESTREL_PACKAGING_DIR}/changelog" > "${KESTREL_GENERATED}/changelog.gz"
  DEPENDS "${KESTREL_PACKAGING_DIR}/changelog"
  COMMENT "Compressing the changelog")

find_program(KESTREL_SCDOC scdoc)
set(KESTREL_MAN_PAGES kestrel.6 saf.1 kestrel-check.1 kestrel-mkdemo.6)
set(man_outputs "")
if(KESTREL_SCDOC)
  foreach(page IN LISTS KESTREL_MAN_PAGES)
    set(out "${KESTREL_GENERATED}/man/${page}.gz")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${KESTREL_GENERATED}/man"
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KESTREL_RELEASE_EPOCH}
              "${KESTREL_SCDOC}" < "${PROJECT_SOURCE_DIR}/docs/man/${page}.scd" > "${KESTREL_GENERATED}/man/${page}"
      COMMAND gzip -9 -n -f "${KESTREL_GENERATED}/man/${page}"
      DEPENDS "${PROJECT_SOURCE_DIR}/docs/man/${page}.scd"
      COMMENT "Writing the manual page ${page}")
    list(APPEND man_outputs "${out}")
    string(REGEX REPLACE ".*\\." "" section "${page}")
    install(FILES "${out}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
  endforeach()
else()
  message(WARNING "scdoc was not found: the manual pages are neither built nor installed "
    "(scripts/install-deps.sh installs it)")
endif()
add_custom_target(packaging-files ALL DEPENDS "${KESTREL_GENERATED}/changelog.gz" ${man_outputs})

# The programs.
install(TARGETS kestrel saf kestrel-check kestrel-mkdemo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The demo game, as released.
install(FILES "${KESTREL_DEMO_DIR}/system.saf" "${KESTREL_DEMO_DIR}/script.saf" "${KESTREL_DEMO_DIR}/sound.saf"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/kestrel/demo")

# Documentation.
install(FILES README.md docs/making-a-game.md docs/script-language.md docs/input-script.md
  "${KESTREL_PACKAGING_DIR}/copyright" "${KESTREL_GENERATED}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES docs/formats/saf.md DESTINATION "${CMAKE_INSTALL_DOCDIR}/formats")

# The desktop: the menu entry, the software centre's metadata and the icons.
install(FILES "${KESTREL_PACKAGING_DIR}/${KESTREL_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${KESTREL_GENERATED}/${KESTREL_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${KESTREL_ICON_DIR}/kestrel.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
  RENAME "${KESTREL_APP_ID}.svg")
foreach(size IN LISTS KESTREL_ICON_SIZES)
  install(FILES "${KESTREL_ICON_DIR}/kestrel-${size}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME "${KESTREL_APP_ID}.png")
endforeach()

# The Debian package: make package (the release preset) writes
# kestrel_<version>_<arch>.deb into the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${KESTREL_CONTACT}")
set(CPACK_PACKAGE_VENDOR "kestrel maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "engine for Japanese visual novels")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": Debian keeps that section's programs in /usr/games, and these
# are installed in bin/ like any program (an SDL program: x11).
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The menus, dialogs and the game's text are drawn with these faces.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-ipafont-mincho")
# kestrel-mkdemo speaks the voices with it (and murmurs them without).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "espeak-ng")
# CPack puts the summary above this as the synopsis.
set(CPACK_PACKAGE_DESCRIPTION "kestrel plays a Japanese visual-novel format first made for Windows: pictures
with fades and blends, text shown character by character, Ogg Vorbis music and
voices, selections, a title menu, CG album, scene replay, backlog, 99 save
slots and the settings dialogs.
.
It comes with a generated demo game, offered when no other game is found, and
with saf and kestrel-check for writers: packing archives and checking a
scenario before playing it.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
