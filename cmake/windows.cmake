# The Windows build: the same program over the Windows console device and the
# Win32 file services, instead of the terminal and POSIX. Included from the
# top-level CMakeLists.txt, which stops after it.

add_library(quendal_windows_console STATIC
  src/devices/windows/windows_console_device.cpp
  src/devices/windows/windows_control.cpp
  src/devices/windows/windows_keys.cpp
  src/devices/windows/windows_own_console.cpp
)
target_link_libraries(quendal_windows_console PUBLIC quendal_pc)

add_executable(quendal src/quendal_windows.cpp)
target_link_libraries(quendal PRIVATE quendal_forms quendal_windows_console quendal_options)

enable_language(RC)
add_executable(quendal-records src/quendal_records/quendal_records.cpp)
target_sources(quendal-records PRIVATE src/quendal_records/windows_binary_output.cpp
               src/quendal_records/windows_console_output.cpp src/quendal_records/quendal_records.rc)
set_property(SOURCE src/quendal_records/quendal_records.rc APPEND PROPERTY OBJECT_DEPENDS
             ${PROJECT_SOURCE_DIR}/src/quendal_records/quendal_records.manifest)
target_link_libraries(quendal-records PRIVATE quendal_records_format quendal_options)

if(QUENDAL_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()

# The ZIP: one folder, quendal-VERSION-windows-x86_64, with both programs
# (stripped: the debug sections are nine tenths of their size), the licence
# that must go with every copy, the README, and beside it the documents of
# docs/ in a folder of that name, as in the sources.
install(TARGETS quendal quendal-records RUNTIME DESTINATION .)
install(FILES LICENSE README.md DESTINATION .)
install(FILES ${QUENDAL_DOCS} DESTINATION docs)
set(CPACK_PACKAGE_NAME quendal)
set(CPACK_PACKAGE_VENDOR "Quendal")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Full-screen questionnaire for applicants to the group and its distribution sites")
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_PACKAGE_FILE_NAME quendal-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
