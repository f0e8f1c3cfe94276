# The protections that Debian's package build gives every program
# (dpkg-buildflags with hardening=+all), for a plain CMake build too:
# position-independent executables, a stack protector, fortified libc calls
# and full RELRO with immediate binding. The package build gets them from
# dpkg-buildflags instead and turns this off (debian/rules).
option(VORTIM_HARDENING "Build with the protections of a Debian package build" ON)
if(VORTIM_HARDENING AND NOT VORTIM_SANITIZE AND NOT VORTIM_FUZZ)
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "VORTIM_HAS${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      add_compile_options(${flag})
    endif()
  endforeach()
  # Fortify needs the optimiser, so only the optimised build types get it.
  # Level 3 (Debian's from trixie on) also checks buffers whose size is known
  # only at run time, which is all the interpreter has; a C library without it
  # takes level 2. A level the compiler defines already is overruled rather
  # than warned about.
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
