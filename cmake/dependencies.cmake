# zlib: Debian's mingw-w64 build, linked statically.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# minizip: compiled from contrib/minizip of Debian's zlib source package,
# fetched once into the build folder. The native fuzz build (fuzz/) includes
# this file too, so that both compile the same source with the same settings.
set(ZEMRA_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)

# Fetches Debian's source package PACKAGE into the build folder once
# (scripts/fetch-debian-source.sh) and fails unless it holds FILE.
function(zemra_fetch_debian_source package file)
    if(NOT EXISTS ${ZEMRA_DEPS_DIR}/${package}-source.stamp)
        message(STATUS "Fetching Debian's ${package} source package")
        execute_process(
            COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/fetch-debian-source.sh ${package} ${ZEMRA_DEPS_DIR}
            RESULT_VARIABLE fetch_result)
        if(NOT fetch_result EQUAL 0)
            message(FATAL_ERROR "Could not fetch Debian's ${package} source package")
        endif()
    endif()
    if(NOT EXISTS ${ZEMRA_DEPS_DIR}/${package}/${file})
        message(FATAL_ERROR "Debian's ${package} source package has no ${file}")
    endif()
endfunction()

zemra_fetch_debian_source(zlib contrib/minizip/unzip.c)
set(ZLIB_SOURCE_DIR ${ZEMRA_DEPS_DIR}/zlib)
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

# ISA-L: Debian's libisal source package, fetched the same way and built
# for the target by its own makefile, with nasm for its assembly (its
# inflate and CRC-32 pick their code path by CPUID when first called), as
# a static library. It is built in a copy of the source, so that the
# fetched tree stays as apt unpacked it (the release test copies it). The
# C code is built without debug information and with the build's path
# mapped away, so that the library's bytes do not depend on the folder.
# ZEMRA_ISAL_CFLAGS, when set, adds flags to its C code (the fuzz build's
# sanitizers).
zemra_fetch_debian_source(libisal include/igzip_lib.h)
set(ISAL_SOURCE_DIR ${ZEMRA_DEPS_DIR}/libisal)
set(ISAL_BUILD_DIR ${ZEMRA_DEPS_DIR}/libisal-build)
set(ISAL_LIBRARY ${ISAL_BUILD_DIR}/bin/isa-l.a)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(isal_arch arch=mingw)
else()
    set(isal_arch arch=)
endif()
find_program(NASM nasm REQUIRED)
set(isal_cflags -ffile-prefix-map=${ISAL_BUILD_DIR}=libisal ${ZEMRA_ISAL_CFLAGS})
list(JOIN isal_cflags " " isal_cflags)
add_custom_command(
    OUTPUT ${ISAL_LIBRARY}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ISAL_BUILD_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${ISAL_SOURCE_DIR}/ ${ISAL_BUILD_DIR}
    # Its makefile names every file it builds: that goes to a log, shown
    # only when the build fails.
    COMMAND sh -c "log=$0; make \"$@\" >\"$log\" 2>&1 || { cat \"$log\" >&2; exit 1; }"
            ${ISAL_BUILD_DIR}.log -C ${ISAL_BUILD_DIR} -f Makefile.unx ${isal_arch} AS=${NASM}
            CC=${CMAKE_C_COMPILER} AR=${CMAKE_AR} "DEBUG=${isal_cflags}" lib
    DEPENDS ${ZEMRA_DEPS_DIR}/libisal-source.stamp
    COMMENT "Building ISA-L from Debian's libisal source package"
    VERBATIM)
add_custom_target(isal_build DEPENDS ${ISAL_LIBRARY})
add_library(isal STATIC IMPORTED GLOBAL)
set_target_properties(isal PROPERTIES IMPORTED_LOCATION ${ISAL_LIBRARY})
target_include_directories(isal SYSTEM INTERFACE ${ISAL_SOURCE_DIR}/include)
add_dependencies(isal isal_build)
