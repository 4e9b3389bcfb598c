# A private fontconfig configuration for the tests and the demo generator:
# the four IPA faces (fixed and proportional Mincho and Gothic) linked into a
# folder of the build, and nothing else. KESTREL_TEST_FONTCONFIG names the
# file; run a program with FONTCONFIG_FILE set to it.
set(_ipa_files ipag.ttf ipagp.ttf ipam.ttf ipamp.ttf)
set(KESTREL_TEST_FONT_DIR "${CMAKE_BINARY_DIR}/test-fonts")
set(KESTREL_TEST_FONT_CACHE "${CMAKE_BINARY_DIR}/test-fonts-cache")
file(MAKE_DIRECTORY "${KESTREL_TEST_FONT_DIR}")
foreach(_file IN LISTS _ipa_files)
  find_file(_found_${_file} ${_file} NO_CACHE
    PATHS /usr/share/fonts/opentype /usr/share/fonts/truetype /usr/share/fonts
    PATH_SUFFIXES ipafont-gothic ipafont-mincho ipafont ipa)
  if(NOT _found_${_file})
    message(FATAL_ERROR "The IPA font ${_file} is missing: run scripts/install-deps.sh "
      "(fonts-ipafont-gothic and fonts-ipafont-mincho).")
  endif()
  file(CREATE_LINK "${_found_${_file}}" "${KESTREL_TEST_FONT_DIR}/${_file}" SYMBOLIC)
endforeach()
set(KESTREL_TEST_FONTCONFIG "${CMAKE_BINARY_DIR}/test-fonts.conf")
configure_file("${CMAKE_CURRENT_LIST_DIR}/fonts.conf.in" "${KESTREL_TEST_FONTCONFIG}" @ONLY)

# Linked into every test program: sets FONTCONFIG_FILE to the file above.
set(KESTREL_TEST_FONTS_SOURCE "${CMAKE_BINARY_DIR}/test_fonts.cpp")
configure_file("${PROJECT_SOURCE_DIR}/tests/support/test_fonts.cpp.in" "${KESTREL_TEST_FONTS_SOURCE}" @ONLY)
