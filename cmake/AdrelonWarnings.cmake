# adrelon_target_warnings(<target>): the project's own code builds with these warnings.
function(adrelon_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
endfunction()
