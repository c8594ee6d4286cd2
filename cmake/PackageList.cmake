# The list of the Tcl packages of ZUBPhoto's own that this build makes
# beside the library (the photo formats and any other), so that what carries
# them (the Python wheel) and what loads them (the Python module) take them
# from the build instead of naming them again. Each line holds a package's
# name and its folder, relative to the list's own folder, with a tab between:
#   build/packages.txt          beside the build's library
#   ZUBPhoto<version>/packages.txt  beside the installed library
# A package is listed by zubphoto_list_package(NAME FOLDER), FOLDER the
# name of its folder in the build's top folder and in the install's package
# folder.

function(zubphoto_list_package name folder)
  set_property(GLOBAL APPEND PROPERTY ZUBPHOTO_PACKAGE_LIST "${name}\t${folder}")
endfunction()

# Writes both lists, once every package is listed; installs the second
# into installFolder, the library's.
function(zubphoto_write_package_lists installFolder)
  get_property(entries GLOBAL PROPERTY ZUBPHOTO_PACKAGE_LIST)
  set(built "")
  set(installed "")
  foreach(entry IN LISTS entries)
    string(APPEND built "${entry}\n")
    # Installed, each package's folder is a sibling of the library's.
    string(REGEX REPLACE "\t" "\t../" entry "${entry}")
    string(APPEND installed "${entry}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packages.txt CONTENT "${built}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/install/packages.txt CONTENT "${installed}")
  install(FILES ${CMAKE_BINARY_DIR}/install/packages.txt DESTINATION ${installFolder})
endfunction()
