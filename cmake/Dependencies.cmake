# Python 3.12 comes from pyenv; everything else is a Debian package (scripts/install-deps).
if(NOT Python3_EXECUTABLE AND NOT Python3_ROOT_DIR)
  file(GLOB _tarqo_pyenv_pythons "$ENV{HOME}/.pyenv/versions/3.12.*/bin/python3.12")
  if(DEFINED ENV{PYENV_ROOT})
    file(GLOB _tarqo_pyenv_root_pythons "$ENV{PYENV_ROOT}/versions/3.12.*/bin/python3.12")
    list(PREPEND _tarqo_pyenv_pythons ${_tarqo_pyenv_root_pythons})
  endif()
  if(_tarqo_pyenv_pythons)
    list(GET _tarqo_pyenv_pythons 0 _tarqo_python)
    set(Python3_EXECUTABLE ${_tarqo_python} CACHE FILEPATH "Python 3.12 interpreter")
  endif()
endif()
find_package(Python3 3.12 EXACT REQUIRED COMPONENTS Interpreter Development.Module Development.Embed)
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 CONFIG REQUIRED)

find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)
find_program(TARQO_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
find_program(TARQO_GRPC_PYTHON_PLUGIN grpc_python_plugin)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(PCAP REQUIRED IMPORTED_TARGET libpcap)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_package(SQLiteCpp CONFIG REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS locale)
find_library(MBEDCRYPTO_LIB mbedcrypto REQUIRED)
find_library(MBEDX509_LIB mbedx509 REQUIRED)
find_library(MBEDTLS_LIB mbedtls REQUIRED)

# Everything native code may link against, in one place.
add_library(tarqo_deps INTERFACE)
target_link_libraries(tarqo_deps INTERFACE
  protobuf::libprotobuf gRPC::grpc++
  OpenSSL::Crypto OpenSSL::SSL ZLIB::ZLIB
  PkgConfig::ZSTD PkgConfig::MINIZIP PkgConfig::TINYXML2 PkgConfig::PCAP PkgConfig::SQLITE3
  SQLiteCpp Boost::locale
  ${MBEDTLS_LIB} ${MBEDX509_LIB} ${MBEDCRYPTO_LIB}
  Threads::Threads ${CMAKE_DL_LIBS})
# pybind11 headers without linking libpython: the extension module resolves Python
# symbols from the hosting interpreter.
add_library(tarqo_python_headers INTERFACE)
target_link_libraries(tarqo_python_headers INTERFACE pybind11::headers Python3::Module)
