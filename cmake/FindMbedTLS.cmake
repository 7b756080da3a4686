# Finds Mbed TLS's crypto library and makes the imported target MbedTLS::mbedcrypto.
#
# Through pkg-config when the installed Mbed TLS ships its .pc files (version 3 does), else by its header
# and library in the compiler's search paths (Debian 12's 2.28 ships neither .pc nor CMake files).
# Sets MbedTLS_FOUND, MbedTLS_INCLUDE_DIR and MbedTLS_CRYPTO_LIBRARY.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_MBEDCRYPTO QUIET mbedcrypto)
endif()

find_path(MbedTLS_INCLUDE_DIR NAMES mbedtls/aes.h HINTS ${PC_MBEDCRYPTO_INCLUDE_DIRS})
find_library(MbedTLS_CRYPTO_LIBRARY NAMES mbedcrypto HINTS ${PC_MBEDCRYPTO_LIBRARY_DIRS})

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MbedTLS REQUIRED_VARS MbedTLS_CRYPTO_LIBRARY MbedTLS_INCLUDE_DIR)

if(MbedTLS_FOUND AND NOT TARGET MbedTLS::mbedcrypto)
  add_library(MbedTLS::mbedcrypto UNKNOWN IMPORTED)
  set_target_properties(MbedTLS::mbedcrypto PROPERTIES IMPORTED_LOCATION "${MbedTLS_CRYPTO_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${MbedTLS_INCLUDE_DIR}")
endif()
mark_as_advanced(MbedTLS_INCLUDE_DIR MbedTLS_CRYPTO_LIBRARY)
