# The validation library's data folder "VeskData" goes beside the program,
# where it looks for it; the copy is refreshed whenever a data file changes.
file(GLOB vesk_data_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/VeskData/*)
set(vesk_data_stamp ${CMAKE_BINARY_DIR}/VeskData.stamp)
add_custom_command(OUTPUT ${vesk_data_stamp}
  COMMAND ${CMAKE_COMMAND} -E remove_directory ${CMAKE_BINARY_DIR}/VeskData
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data/VeskData ${CMAKE_BINARY_DIR}/VeskData
  COMMAND ${CMAKE_COMMAND} -E touch ${vesk_data_stamp}
  DEPENDS ${vesk_data_files}
  COMMENT "Copying VeskData beside the program")
add_custom_target(vesk_data ALL DEPENDS ${vesk_data_stamp})
add_dependencies(kestro_validation vesk_data)
