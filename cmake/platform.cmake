# What differs between the platforms we build on, in one place.

# Apple's toolchain is clang with LLVM's libc++; building against libc++ on
# Linux too catches what GCC's library lets through (headers that happen to
# come along, extensions), before a Mac sees the code.
option(ZENTOR_USAGE_LIBCXX "Build against LLVM's libc++ (clang only)" OFF)
if(ZENTOR_USAGE_LIBCXX)
  add_compile_options(-stdlib=libc++)
  add_link_options(-stdlib=libc++)
endif()

# Each run is a short process, so load time counts: linking the C++ runtime
# in spares the dynamic loader thousands of symbol lookups (about 8% of the
# instructions of a whole run here). Only GNU/Linux with GCC's runtime has
# these flags; macOS ships its libc++ with the system, and sanitizers bring
# their own runtime.
function(zentor_link_runtime_statically)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ZENTOR_USAGE_SANITIZE AND NOT ZENTOR_USAGE_LIBCXX)
    foreach(program ${ARGN})
      target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
    endforeach()
  endif()
endfunction()

# The hardening Debian expects of a packaged binary: fortified C library
# calls (they need optimization) and relocations bound at load, read-only.
# Sanitizer builds keep their own runtime checks instead.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ZENTOR_USAGE_SANITIZE)
  set(zentor_optimized "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
  add_compile_options("$<${zentor_optimized}:-U_FORTIFY_SOURCE>"
                      "$<${zentor_optimized}:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro,-z,now)
endif()
