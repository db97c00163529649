# zlib: Debian's mingw-w64 build, linked statically.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# minizip: compiled from contrib/minizip of Debian's zlib source package,
# fetched once into the build folder. The native fuzz build (fuzz/) includes
# this file too, so that both compile the same source with the same settings.
set(ZEMRA_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)
set(ZLIB_SOURCE_DIR ${ZEMRA_DEPS_DIR}/zlib)
if(NOT EXISTS ${ZEMRA_DEPS_DIR}/zlib-source.stamp)
    message(STATUS "Fetching Debian's zlib source package for minizip")
    execute_process(
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-zlib-source.sh ${ZEMRA_DEPS_DIR}
        RESULT_VARIABLE fetch_result)
    if(NOT fetch_result EQUAL 0)
        message(FATAL_ERROR "Could not fetch Debian's zlib source package")
    endif()
endif()
set(MINIZIP_SOURCE_DIR ${ZLIB_SOURCE_DIR}/contrib/minizip)

add_library(minizip STATIC
    ${MINIZIP_SOURCE_DIR}/unzip.c
    ${MINIZIP_SOURCE_DIR}/ioapi.c)
target_include_directories(minizip SYSTEM PUBLIC ${MINIZIP_SOURCE_DIR})
# minizip reads an entry's compressed (or stored) data in chunks of
# UNZ_BUFSIZE bytes, one C-runtime read and so one ReadFile each. Its own
# 16 KiB makes a 256 MiB entry cost thousands of them; 64 KiB takes about a
# sixth off the CPU time of inflating such an entry. A larger buffer gains
# little more and, allocated for every entry opened, makes an archive of
# many small files cost several times the CPU time under Wine (128 KiB:
# 2.8 s instead of 0.55 s for 10,000 entries).
target_compile_definitions(minizip PRIVATE UNZ_BUFSIZE=65536)
target_link_libraries(minizip PUBLIC ZLIB::ZLIB)
