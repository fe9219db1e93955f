# Helpers shared by the project's CMake files.

# tovrel_glob_sources(<out-var> <dir> [EXCLUDE <regex>...])
# Collects the .cpp files below <dir>, leaving out paths matching any regex.
function(tovrel_glob_sources out dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  foreach(rx IN LISTS ARG_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${rx}")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Executables that keep 32-bit addresses of their statics link without position independence.
# (Everything compiles with -fno-pie; see the top-level CMakeLists.txt.)
function(tovrel_no_pie target)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

# Code of the Sonvale shared library is position independent; -fPIC comes after the
# project-wide -fno-pie and so wins.
function(tovrel_pic target)
  target_compile_options(${target} PRIVATE -fPIC)
endfunction()

# Note: the objects of an OBJECT library reach only targets that link it directly,
# so every executable names all the object libraries it is made of.
