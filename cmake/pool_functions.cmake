# The thread pool functions the inference engine calls, which src/vision/thread_pool.cpp defines
# itself: the pool handed to the engine is ours, and one function left to the thread pool
# library would get it.
#
# Included: velquin_pool_imports(<engine library> <variable>) sets <variable> to the list of
# pthreadpool_* functions the library imports.
# As a script (cmake -DNM=... -DENGINE=... -DPOOL=... -P pool_functions.cmake): fails unless
# the library POOL (ours, built) defines every one the library ENGINE imports.

function(velquin_pool_imports engine out)
  get_filename_component(_real "${engine}" REALPATH)
  if(_real MATCHES "\\.a$")
    set(_args --undefined-only)
  else()
    set(_args -D --undefined-only)
  endif()
  execute_process(COMMAND "${NM}" ${_args} "${_real}" OUTPUT_VARIABLE _text RESULT_VARIABLE _status ERROR_QUIET)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "Could not read the symbols of ${_real} with ${NM}")
  endif()
  string(REGEX MATCHALL "U pthreadpool_[A-Za-z0-9_]+" _found "${_text}")
  set(_names "")
  foreach(_entry IN LISTS _found)
    string(REPLACE "U " "" _name "${_entry}")
    list(APPEND _names "${_name}")
  endforeach()
  list(REMOVE_DUPLICATES _names)
  list(SORT _names)
  set(${out} "${_names}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  velquin_pool_imports("${ENGINE}" _imports)
  execute_process(COMMAND "${NM}" --defined-only "${POOL}" OUTPUT_VARIABLE _text RESULT_VARIABLE _status ERROR_QUIET)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "Could not read the symbols of ${POOL} with ${NM}")
  endif()
  set(_missing "")
  foreach(_name IN LISTS _imports)
    if(NOT _text MATCHES " T ${_name}\n")
      list(APPEND _missing "${_name}")
    endif()
  endforeach()
  if(_missing)
    list(JOIN _missing ", " _text)
    message(FATAL_ERROR "${ENGINE} calls thread pool functions that src/vision/thread_pool.cpp does not define: "
                        "${_text}. Our pool would be handed to the thread pool library's own; define them there.")
  endif()
endif()
