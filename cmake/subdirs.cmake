# Adds DIR itself when it holds a CMakeLists.txt, otherwise every child
# folder of DIR that holds one. New tools and test suites join the build by
# adding a folder; no shared list has to change.
function(kvdl_add_child_dirs dir)
  set(abs "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  if(EXISTS "${abs}/CMakeLists.txt")
    add_subdirectory("${dir}")
    return()
  endif()
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true "${abs}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${child}")
      add_subdirectory("${rel}")
    endif()
  endforeach()
endfunction()
