# The built-in GPU program texts in data/ are compiled into the material
# library: each data/<name>.txt becomes the text registered as <name>.
file(GLOB kestro_program_texts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*.txt)
set(kestro_program_source ${CMAKE_BINARY_DIR}/generated/material/built_in_program_texts.cpp)
add_custom_command(
  OUTPUT ${kestro_program_source}
  COMMAND ${CMAKE_COMMAND} -DDATA_DIR=${CMAKE_SOURCE_DIR}/data -DOUTPUT=${kestro_program_source}
          -P ${CMAKE_SOURCE_DIR}/src/material/embed_program_texts.cmake
  DEPENDS ${kestro_program_texts} ${CMAKE_SOURCE_DIR}/src/material/embed_program_texts.cmake
  COMMENT "Embedding the built-in GPU program texts")
target_sources(kestro_material PRIVATE ${kestro_program_source})
