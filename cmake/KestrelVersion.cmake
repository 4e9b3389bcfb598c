# The version: project(VERSION) is the one place it is set. Built from a git
# checkout, the commit is added (read when CMake configures; a checkout moved
# to another commit configures again). Without git, or outside a checkout,
# the version stands alone.
#
# kestrel_version (an interface library) gives "kestrel_version.h":
#   KESTREL_VERSION          "0.1.0"
#   KESTREL_VERSION_TEXT     "0.1.0 (git 1234abcd5678)", or "0.1.0"
#   KESTREL_SHARE_FROM_BIN   the shared folder seen from the installed
#                            programs' folder ("../share/kestrel")
include_guard(GLOBAL)
include(GNUInstallDirs)

set(KESTREL_GIT_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" rev-parse --short=12 HEAD
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    RESULT_VARIABLE git_status
    OUTPUT_VARIABLE git_commit
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(git_status EQUAL 0 AND git_commit MATCHES "^[0-9a-f]+$")
    set(KESTREL_GIT_COMMIT "${git_commit}")
    # Configure again when the checkout moves (a commit, a checkout).
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-path logs/HEAD
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE git_head_log
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    if(git_head_log AND EXISTS "${git_head_log}")
      set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_head_log}")
    endif()
  endif()
endif()

if(KESTREL_GIT_COMMIT)
  set(KESTREL_VERSION_TEXT "${PROJECT_VERSION} (git ${KESTREL_GIT_COMMIT})")
else()
  set(KESTREL_VERSION_TEXT "${PROJECT_VERSION}")
endif()

file(RELATIVE_PATH KESTREL_SHARE_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/kestrel")

configure_file("${CMAKE_CURRENT_LIST_DIR}/kestrel_version.h.in" "${PROJECT_BINARY_DIR}/generated/kestrel_version.h" @ONLY)
add_library(kestrel_version INTERFACE)
target_include_directories(kestrel_version INTERFACE "${PROJECT_BINARY_DIR}/generated")
message(STATUS "kestrel ${KESTREL_VERSION_TEXT}")
