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

# tovrel_odr_checks(<target>...): adds to the target odr_check a link of each named program
# or library, once more from the same objects, with link-time optimisation and -Werror=odr
# (see TOVREL_ODR_CHECK in the top-level CMakeLists.txt). The check links are written to
# odr-check/ in the build folder and are never run.
function(tovrel_odr_checks)
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    set(objects $<TARGET_OBJECTS:${target}>)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<TARGET_OBJECTS:")
        list(APPEND objects "${source}")
      endif()
    endforeach()
    set(check ${target}_odr_check)
    if(type STREQUAL "EXECUTABLE")
      add_executable(${check} EXCLUDE_FROM_ALL ${objects})
    elseif(type STREQUAL "SHARED_LIBRARY")
      add_library(${check} SHARED EXCLUDE_FROM_ALL ${objects})
    else()
      add_library(${check} MODULE EXCLUDE_FROM_ALL ${objects})
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(libs)
      target_link_libraries(${check} PRIVATE ${libs})
    endif()
    # The program's own link options, with link-time optimisation in place of -fno-lto
    # (which would win wherever it stands on the command line).
    get_target_property(options ${target} LINK_OPTIONS)
    list(REMOVE_ITEM options -fno-lto)
    set_target_properties(${check} PROPERTIES
      LINK_OPTIONS "${options};-flto=${TOVREL_ODR_LTO_JOBS};-Werror=odr"
      LINKER_LANGUAGE CXX
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/odr-check
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/odr-check)
    add_dependencies(odr_check ${check})
  endforeach()
endfunction()

# tovrel_built_files(<program> <built target>...): the program finds the built targets'
# files (tests/support/BuiltFiles.h) from its own folder; the definitions hold places below
# the build folder only, so that the compile lines are the same in every build folder.
function(tovrel_built_files program)
  get_target_property(folder ${program} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    set(folder ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  file(RELATIVE_PATH up ${folder} ${CMAKE_BINARY_DIR})
  if(up STREQUAL "")
    set(up ".")
  endif()
  set(definitions TOVREL_BUILD_FOLDER_FROM_PROGRAM="${up}")
  foreach(built IN LISTS ARGN)
    string(TOUPPER ${built} name)
    list(APPEND definitions TOVREL_BUILT_${name}="$<PATH:RELATIVE_PATH,$<TARGET_FILE:${built}>,${CMAKE_BINARY_DIR}>")
  endforeach()
  target_compile_definitions(${program} PRIVATE ${definitions})
endfunction()
