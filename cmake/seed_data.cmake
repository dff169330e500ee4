# Seeds the program's writable data folder from the project's data/ (cmake -DSOURCE=.. -DTARGET=.. -P).
# A data file that is missing is copied; one that is there holds the user's own choices (hand,
# mode, calibrated targets) and is kept. The models are linked: the program never writes them.
# The spoken commands' bars are chosen for the shipped phrases and model, not by the user (whose
# own go into config.json): every build replaces them.
set(_replaced speech_command_bars.json)
if(IS_SYMLINK "${TARGET}")
  # Builds before this one linked the whole folder to data/, so running the program rewrote the
  # project's own files. Only the link goes; what it pointed at stays.
  file(REMOVE "${TARGET}")
endif()
file(MAKE_DIRECTORY "${TARGET}")
file(GLOB _data_files RELATIVE "${SOURCE}" "${SOURCE}/*.json")
foreach(_file IN LISTS _data_files)
  list(FIND _replaced "${_file}" _replaced_at)
  if(_replaced_at GREATER -1)
    file(COPY_FILE "${SOURCE}/${_file}" "${TARGET}/${_file}" ONLY_IF_DIFFERENT)
  elseif(NOT EXISTS "${TARGET}/${_file}")
    file(COPY_FILE "${SOURCE}/${_file}" "${TARGET}/${_file}")
  endif()
endforeach()
if(IS_SYMLINK "${TARGET}/ml_models")
  # A link made by a checkout in another folder (moved or copied) points at that one's models;
  # a link of the user's own to somewhere else is kept.
  file(READ_SYMLINK "${TARGET}/ml_models" _models)
  if(NOT _models STREQUAL "${SOURCE}/ml_models" AND _models MATCHES "/data/ml_models$")
    file(REMOVE "${TARGET}/ml_models")
  endif()
endif()
if(NOT EXISTS "${TARGET}/ml_models" AND NOT IS_SYMLINK "${TARGET}/ml_models")
  file(CREATE_LINK "${SOURCE}/ml_models" "${TARGET}/ml_models" SYMBOLIC)
endif()
