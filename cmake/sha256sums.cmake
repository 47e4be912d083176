# SPDX-License-Identifier: MIT
# Run by CPack after each generator, before it moves the packages it made to
# their place: records their SHA-256 in SHA256SUMS there, in the format of
# sha256sum(1), so that anyone can check a download and compare two builds.
set(sums ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  set(lines)
  if(EXISTS ${sums})
    file(STRINGS ${sums} lines)
    list(FILTER lines EXCLUDE REGEX "  ${name}$")
  endif()
  file(SHA256 ${package} sum)
  list(APPEND lines "${sum}  ${name}")
  list(SORT lines COMPARE STRING)
  list(JOIN lines "\n" text)
  file(WRITE ${sums} "${text}\n")
endforeach()
