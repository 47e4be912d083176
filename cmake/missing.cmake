# SPDX-License-Identifier: MIT
# How configure, and CPack, stop where something they need is missing: in
# one message that says what is missing and gives the line that installs it.
#
#   circle_area_missing(WHAT PACKAGES THEN)
#
# stops with WHAT (a sentence), "Install, as root:", the apt-get line that
# installs the Debian PACKAGES (a list), and "then THEN."; where PACKAGES is
# empty, nothing is missing, and it returns.
function(circle_area_missing what packages then)
  if(NOT packages)
    return()
  endif()
  list(JOIN packages " " packages)
  message(FATAL_ERROR "${what}  Install, as root:\n"
                      "  apt-get install -y --no-install-recommends ${packages}\n"
                      "then ${then}.")
endfunction()
