# One way to declare a libFuzzer target for a reader of outside input.
#
# With clang as the compiler the target is an ordinary executable on the libraries; otherwise,
# when clang++ is installed, it is built beside the gcc build by its own command from the
# sources it needs (the common library's always, plus SOURCES). Either way CTest runs it
# briefly on its committed seed corpus, which also holds every finding kept as a regression
# case; new inputs go to a folder in the build tree, the seeds are only read.
#
# adrelon_fuzzer(TARGET name TEST name ENTRY file CORPUS dir MAX_LEN bytes SECONDS s
#                LIBS targets... [SOURCES files relative to the project...]
#                [PACKAGES pkg-config modules...] [QT] [MOC headers relative to the project...])
#   ENTRY and CORPUS are relative to the calling folder; QT: skipped without the ui library;
#   MOC: headers with Q_OBJECT whose meta-object code the build by clang++ needs.

find_package(PkgConfig REQUIRED)
if(NOT CMAKE_CXX_COMPILER_ID MATCHES Clang)
  find_program(ADRELON_FUZZ_CLANGXX NAMES clang++ clang++-14)
endif()

set(ADRELON_FUZZ_COMMON_SOURCES
  common/charset.cpp common/coding.cpp common/datetime.cpp common/file_lock.cpp common/files.cpp
  common/folders.cpp common/format.cpp common/text.cpp common/vyn_inifile.cpp)

function(adrelon_fuzzer)
  cmake_parse_arguments(ARG "QT" "TARGET;TEST;ENTRY;CORPUS;MAX_LEN;SECONDS" "LIBS;SOURCES;PACKAGES;MOC" ${ARGN})
  set(target ${ARG_TARGET})
  if(ARG_QT AND NOT TARGET adrelon_ui)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
    add_executable(${target} ${ARG_ENTRY})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    adrelon_target_warnings(${target})
    set(binary $<TARGET_FILE:${target}>)
  elseif(ADRELON_FUZZ_CLANGXX)
    set(packages libcrypto++ ${ARG_PACKAGES})
    if(ARG_QT)
      list(APPEND packages Qt6Widgets)
    endif()
    pkg_check_modules(FUZZ_${target} QUIET ${packages})
    if(NOT FUZZ_${target}_FOUND)
      return()
    endif()
    set(flags ${FUZZ_${target}_CFLAGS})
    set(link ${FUZZ_${target}_LDFLAGS} -lz)
    if(ARG_QT)
      list(APPEND flags -fPIC)
    endif()
    set(sources ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_ENTRY})
    set(header_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${PROJECT_SOURCE_DIR}/tests/fuzz/*.h)
    foreach(source ${ADRELON_FUZZ_COMMON_SOURCES} ${ARG_SOURCES})
      list(APPEND sources ${PROJECT_SOURCE_DIR}/${source})
      get_filename_component(dir ${PROJECT_SOURCE_DIR}/${source} DIRECTORY)
      list(APPEND header_globs ${dir}/*.h)
    endforeach()
    foreach(header ${ARG_MOC})
      get_filename_component(name ${header} NAME_WE)
      set(moc ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc_${name}.cpp)
      add_custom_command(OUTPUT ${moc} COMMAND Qt6::moc ${PROJECT_SOURCE_DIR}/${header} -o ${moc}
                         DEPENDS ${PROJECT_SOURCE_DIR}/${header} VERBATIM)
      list(APPEND sources ${moc})
    endforeach()
    list(REMOVE_DUPLICATES header_globs)
    file(GLOB headers CONFIGURE_DEPENDS ${header_globs})
    set(binary ${CMAKE_CURRENT_BINARY_DIR}/${target})
    add_custom_command(
      OUTPUT ${binary}
      COMMAND ${ADRELON_FUZZ_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
              -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR} ${flags} ${sources} -o ${binary} ${link}
      DEPENDS ${sources} ${headers}
      COMMENT "Building ${target} with clang++"
      VERBATIM)
    add_custom_target(${target}_clang ALL DEPENDS ${binary})
  else()
    return()
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${ARG_TEST}
    COMMAND ${binary} -max_total_time=${ARG_SECONDS} -max_len=${ARG_MAX_LEN} -timeout=10 -rss_limit_mb=2048
            -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${target}- ${work}
            ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  set_tests_properties(${ARG_TEST} PROPERTIES TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;QT_QPA_PLATFORM=offscreen")
endfunction()
