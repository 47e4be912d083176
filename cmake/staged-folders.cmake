# SPDX-License-Identifier: MIT
# Run by CPack once the install rules have filled its staging folder, before
# it makes a package of it.  The folders that the install rules make are
# 0755 whatever the umask (packaging.cmake); the packaging prefix (usr/ in
# the .deb) CPack makes itself, before any rule runs, with the mode that the
# builder's umask leaves.  It is made 0755 too, so that the packages are the
# same bytes for every builder.
set(folder ${CPACK_TEMPORARY_DIRECTORY})
string(REGEX MATCHALL "[^/]+" names "${CPACK_PACKAGING_INSTALL_PREFIX}")
foreach(name IN LISTS names)
  string(APPEND folder "/${name}")
  file(CHMOD ${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
