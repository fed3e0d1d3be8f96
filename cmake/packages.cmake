# Which Debian package brings a thing the build or the tests look for (a
# program, GoogleTest, a directory of sources), from the package lists in
# packaging/debian/, the one place packages are named: each line there gives
# in backquotes what its package brings.
#   quendal_package_for(VARIABLE THING) sets VARIABLE to
#   "the Debian package NAME (packaging/debian/LIST.txt)", or to a pointer
#   at the lists when none of them names THING.
function(quendal_package_for variable thing)
  # The tests' list first: a package several lists hold is named by it.
  file(GLOB lists ${PROJECT_SOURCE_DIR}/packaging/debian/*.txt)
  list(SORT lists)
  list(REMOVE_ITEM lists ${PROJECT_SOURCE_DIR}/packaging/debian/test.txt)
  list(PREPEND lists ${PROJECT_SOURCE_DIR}/packaging/debian/test.txt)
  foreach(list IN LISTS lists)
    file(STRINGS ${list} lines REGEX "^[a-z0-9]")
    foreach(line IN LISTS lines)
      string(FIND "${line}" "`${thing}`" at)
      if(NOT at EQUAL -1 AND line MATCHES "^([^ #]+)")
        get_filename_component(name ${list} NAME)
        set(${variable} "the Debian package ${CMAKE_MATCH_1} (packaging/debian/${name})" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${variable} "the packages of packaging/debian/" PARENT_SCOPE)
endfunction()

# A test that cannot run for want of THING: registered all the same, it fails
# with one line naming the package to install, so that nothing is skipped
# unseen.
function(quendal_missing_test name thing)
  quendal_package_for(package "${thing}")
  add_test(NAME ${name} COMMAND sh -c "echo \"${thing} is missing: install ${package}\"; exit 1")
endfunction()
