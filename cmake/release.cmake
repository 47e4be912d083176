# SPDX-License-Identifier: MIT
# What a release is made of besides the program: its date, the time stamp of
# every file in its packages, the man page, the Debian changelog and copyright
# files, all derived from the tree so that two builds of one commit give the
# same bytes.

set(CIRCLE_AREA_MAINTAINER "circle-area maintainers <maintainers@circle-area.invalid>"
    CACHE STRING "Who answers for the packages, as 'Name <address>'")
if(NOT CIRCLE_AREA_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "CIRCLE_AREA_MAINTAINER must read 'Name <user@host>', "
                      "not '${CIRCLE_AREA_MAINTAINER}'")
endif()

# Seconds since 1970 at midnight UTC of a civil date (days_from_civil, as in
# Howard Hinnant's date algorithms).
function(circle_area_epoch_of_date out year month day)
  set(y ${year})
  if(month LESS_EQUAL 2)
    math(EXPR y "${year} - 1")
  endif()
  math(EXPR era "${y} / 400") # years after 0 only
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR mp "(${month} + 9) % 12")
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${day} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# A time in seconds since 1970, in string(TIMESTAMP)'s format.  That formats
# SOURCE_DATE_EPOCH, not a time it is given: lend it the time, then leave the
# variable as the user had it, set or not.
function(circle_area_format_epoch out epoch format)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(user_epoch "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP text "${format}" UTC)
  if(DEFINED user_epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${user_epoch}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# CHANGELOG.md, read once: its newest entry is this release, whose version
# must be the project's, and the whole of it becomes the Debian changelog.
# Each "- " item becomes "  * ", its continuation lines stay under it.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_lines)
set(release_date)
set(deb_changelog)
set(entry)
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ([^ ]+) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    circle_area_epoch_of_date(entry_epoch ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
    if(entry)
      string(APPEND deb_changelog "${entry}\n -- ${CIRCLE_AREA_MAINTAINER}  ${entry_date}\n\n")
    else()
      set(release_version ${CMAKE_MATCH_1})
      set(release_date "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
      set(release_epoch ${entry_epoch})
    endif()
    set(entry "circle-area (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
    circle_area_format_epoch(entry_date ${entry_epoch} "%a, %d %b %Y %H:%M:%S +0000")
  elseif(entry AND line MATCHES "^- (.*)")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
  elseif(entry AND line MATCHES "^  +(.*)")
    string(APPEND entry "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(NOT release_date)
  message(FATAL_ERROR "CHANGELOG.md has no entry headed '## VERSION - YYYY-MM-DD'")
endif()
if(NOT release_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is ${release_version}, "
                      "the project is ${PROJECT_VERSION}")
endif()
string(APPEND deb_changelog "${entry}\n -- ${CIRCLE_AREA_MAINTAINER}  ${entry_date}\n")

# Every time stamp in the packages: SOURCE_DATE_EPOCH where the user sets
# it, else the time of the last commit, else (a tree without git) the
# release's day.  Only this project's own packages have them.
if(PROJECT_IS_TOP_LEVEL)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(CIRCLE_AREA_EPOCH $ENV{SOURCE_DATE_EPOCH})
    set(epoch_source "SOURCE_DATE_EPOCH, set in the environment")
  else()
    set(CIRCLE_AREA_EPOCH ${release_epoch})
    set(epoch_source "the release's date; no git history to date them by")
    find_program(CIRCLE_AREA_GIT git DOC "git, which dates the packages by the last commit")
    if(CIRCLE_AREA_GIT)
      execute_process(COMMAND ${CIRCLE_AREA_GIT} log -1 --format=%ct
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE git_failed ERROR_QUIET)
      if(NOT git_failed AND commit_time MATCHES "^[0-9]+$")
        set(CIRCLE_AREA_EPOCH ${commit_time})
        set(epoch_source "the time of the last commit")
      endif()
    endif()
  endif()
  circle_area_format_epoch(epoch_date ${CIRCLE_AREA_EPOCH} "%Y-%m-%d %H:%M:%S UTC")
  message(STATUS "Release ${PROJECT_VERSION} of ${release_date}; the packages' files are "
                 "dated ${epoch_date}, ${epoch_source}")
  # Rerun when a commit is made, so that the time stamps follow it.
  if(EXISTS ${PROJECT_SOURCE_DIR}/.git/logs/HEAD)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/.git/logs/HEAD)
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# gzip as Debian wants it: best compression, no name and no time inside.
find_program(CIRCLE_AREA_GZIP gzip REQUIRED)
function(circle_area_gzip input)
  add_custom_command(OUTPUT ${input}.gz
                     COMMAND ${CIRCLE_AREA_GZIP} -9nc ${input} > ${input}.gz
                     DEPENDS ${input} VERBATIM)
endfunction()

if(NOT WIN32)
  # The man page, dated by the release.
  set(RELEASE_DATE ${release_date})
  configure_file(${PROJECT_SOURCE_DIR}/man/circle-area.1.in circle-area.1 @ONLY)
  circle_area_gzip(${CMAKE_CURRENT_BINARY_DIR}/circle-area.1)

  # The Debian changelog, made from CHANGELOG.md above: a native package's
  # is changelog.gz.
  file(CONFIGURE OUTPUT debian/changelog CONTENT "${deb_changelog}" @ONLY)
  circle_area_gzip(${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)

  # The machine-readable copyright file, with the copyright and the licence
  # text of LICENSE.
  string(REGEX REPLACE "^Copyright \\(c\\) " "" copyright "${CIRCLE_AREA_COPYRIGHT}")
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
  set(license_text)
  foreach(line IN LISTS license_lines)
    if(line MATCHES "^MIT License$|^Copyright ")
      continue()
    elseif(line STREQUAL "")
      string(APPEND license_text " .\n")
    else()
      string(APPEND license_text " ${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "^( \\.\n)+" "" license_text "${license_text}")
  file(CONFIGURE OUTPUT debian/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: circle-area
Upstream-Contact: ${CIRCLE_AREA_MAINTAINER}

Files: *
Copyright: ${copyright}
License: Expat
${license_text}")

  add_custom_target(circle-area-docs ALL DEPENDS
                    ${CMAKE_CURRENT_BINARY_DIR}/circle-area.1.gz
                    ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
endif()
