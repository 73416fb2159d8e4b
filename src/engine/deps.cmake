# JPEG images are read through libjpeg-turbo (Debian libjpeg-dev).
find_package(JPEG REQUIRED)
target_link_libraries(kestro_engine PUBLIC JPEG::JPEG)
