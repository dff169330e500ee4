# Seeds the program's writable data folder from the project's data/ (cmake -DSOURCE=.. -DTARGET=.. -P).
# A data file that is missing is copied; one that is there holds the user's own choices (hand,
# mode, calibrated targets, bars) and is kept. Every data file as this build ships it goes into
# .shipped, from which the program brings the kept ones up to date at its next start (the values
# the user did not change follow the shipped file); .applied records what each kept file was last
# brought up to, and is the program's to write. The models are linked: the program never writes them.
if(IS_SYMLINK "${TARGET}")
  # Builds before this one linked the whole folder to data/, so running the program rewrote the
  # project's own files. Only the link goes; what it pointed at stays.
  file(REMOVE "${TARGET}")
endif()
file(MAKE_DIRECTORY "${TARGET}/.shipped" "${TARGET}/.applied")
file(GLOB _data_files RELATIVE "${SOURCE}" "${SOURCE}/*.json")
foreach(_file IN LISTS _data_files)
  file(COPY_FILE "${SOURCE}/${_file}" "${TARGET}/.shipped/${_file}" ONLY_IF_DIFFERENT)
  if(NOT EXISTS "${TARGET}/${_file}")
    file(COPY_FILE "${SOURCE}/${_file}" "${TARGET}/${_file}")
    file(COPY_FILE "${SOURCE}/${_file}" "${TARGET}/.applied/${_file}")
  endif()
endforeach()
file(COPY_FILE "${SOURCE}/upgrade/earlier_builds.json" "${TARGET}/.shipped/earlier_builds.json" ONLY_IF_DIFFERENT)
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
