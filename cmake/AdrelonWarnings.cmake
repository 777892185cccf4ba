# adrelon_target_warnings(<target>): the project's own code builds with these warnings.
function(adrelon_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  # GCC 12 reports "literal" + std::string at -O2 as an overlapping memcpy (GCC bug 105329),
  # a false alarm inside libstdc++; later versions do not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
