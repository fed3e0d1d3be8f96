# The Windows build: the same program over the Windows console device and the
# Win32 file services, instead of the terminal and POSIX. Included from the
# top-level CMakeLists.txt, which stops after it.

# No DLLs beside the programs: the C++ run-time and the thread library are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# The program, as in the Linux build but for its file services.
add_library(quendal_program STATIC
  src/platform/cp437.cpp
  src/platform/dos.cpp
  src/platform/dos_file_windows.cpp
  src/platform/text_memory.cpp
  src/screen/console.cpp
  src/screen/pictures.cpp
  src/screen/screen_helpers.cpp
  src/forms/application_file.cpp
  src/forms/distro.cpp
  src/forms/main.cpp
  src/forms/member.cpp
)
target_include_directories(quendal_program PUBLIC src ${CMAKE_CURRENT_BINARY_DIR}/generated)

add_library(quendal_windows_console STATIC
  src/platform/windows_console_device.cpp
  src/platform/windows_control.cpp
  src/platform/windows_keys.cpp
)
target_link_libraries(quendal_windows_console PUBLIC quendal_program)

add_library(quendal_test_device STATIC src/platform/test_device.cpp)
target_link_libraries(quendal_test_device PUBLIC quendal_program)

add_executable(quendal src/quendal_windows.cpp)
target_link_libraries(quendal PRIVATE quendal_windows_console)

add_library(quendal_records_reader STATIC src/records/record_reader.cpp)
target_link_libraries(quendal_records_reader PUBLIC quendal_program)
add_executable(quendal-records src/records/quendal_records.cpp)
target_sources(quendal-records PRIVATE src/windows_binary_output.cpp)
target_link_libraries(quendal-records PRIVATE quendal_records_reader)

if(QUENDAL_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()

# A ZIP with both programs and the README.
install(TARGETS quendal quendal-records RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
set(CPACK_PACKAGE_NAME quendal)
set(CPACK_PACKAGE_VENDOR "Quendal")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Full-screen questionnaire for applicants to the group and its distribution sites")
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
