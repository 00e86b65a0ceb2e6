# One OBJECT library per top-level namespace directory of src/ (objects, never archives:
# static registrars must not be dropped by the linker).
set(TARQO_NATIVE_LIBRARIES "" CACHE INTERNAL "")

function(tarqo_native_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.cc)
  if(NOT _srcs)
    return()
  endif()
  add_library(${name} OBJECT ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC tarqo_proto tarqo_deps tarqo_python_headers)
  set(TARQO_NATIVE_LIBRARIES ${TARQO_NATIVE_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()
