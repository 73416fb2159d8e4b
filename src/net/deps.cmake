# TLS sessions for HTTPS downloads; gzip for the download service's asset lists.
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
target_link_libraries(kestro_net PUBLIC OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
