# NVIDIA Texture Tools 2.0 (Debian libnvtt-dev) compresses the texture mip levels.
find_path(NVTT_INCLUDE_DIR nvtt/nvtt.h REQUIRED)
find_library(NVTT_LIBRARY nvtt REQUIRED)
target_include_directories(kestro_texture SYSTEM PUBLIC ${NVTT_INCLUDE_DIR})
target_link_libraries(kestro_texture PUBLIC ${NVTT_LIBRARY})
