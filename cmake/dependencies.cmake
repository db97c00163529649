# zlib: Debian's mingw-w64 build, linked statically.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# minizip: compiled from contrib/minizip of Debian's zlib source package,
# fetched once into the build folder.
set(ZEMRA_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)
set(ZLIB_SOURCE_DIR ${ZEMRA_DEPS_DIR}/zlib)
if(NOT EXISTS ${ZEMRA_DEPS_DIR}/zlib-source.stamp)
    message(STATUS "Fetching Debian's zlib source package for minizip")
    execute_process(
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-zlib-source.sh ${ZEMRA_DEPS_DIR}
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
target_link_libraries(minizip PUBLIC ZLIB::ZLIB)
