# Puts the default colour-calibration recipe into the data folder's "recipe"
# folder, <XDG data>/Brindlemar/Marlo2/recipe, unless a recipe is there already:
# the operator's chart and metric choices live in that file. The data folder
# follows brindle::os::userDataDir(): $XDG_DATA_HOME when absolute, else
# ~/.local/share. Needs BRINDLE_RECIPE_SOURCE; run by `cmake --install`.
if(NOT BRINDLE_RECIPE_SOURCE)
  message(FATAL_ERROR "BRINDLE_RECIPE_SOURCE is not set")
endif()

set(data_home "$ENV{XDG_DATA_HOME}")
if(NOT IS_ABSOLUTE "${data_home}")
  if("$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "No home folder for the data folder")
  endif()
  set(data_home "$ENV{HOME}/.local/share")
endif()
set(recipe_dir "${data_home}/Brindlemar/Marlo2/recipe")
get_filename_component(recipe_name "${BRINDLE_RECIPE_SOURCE}" NAME)

if(EXISTS "${recipe_dir}/${recipe_name}")
  message(STATUS "Kept: ${recipe_dir}/${recipe_name}")
else()
  # Folders made here are private to the user, as the program makes its data folder.
  foreach(dir "${data_home}/Brindlemar" "${data_home}/Brindlemar/Marlo2" "${recipe_dir}")
    if(NOT EXISTS "${dir}")
      file(MAKE_DIRECTORY "${dir}")
      file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    endif()
  endforeach()
  # Copied under a temporary name and renamed, so no half-written recipe remains.
  file(COPY_FILE "${BRINDLE_RECIPE_SOURCE}" "${recipe_dir}/.${recipe_name}.part")
  file(RENAME "${recipe_dir}/.${recipe_name}.part" "${recipe_dir}/${recipe_name}")
  message(STATUS "Installed: ${recipe_dir}/${recipe_name}")
endif()
