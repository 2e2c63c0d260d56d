# Initial cache of the sanitizer tree (cmake -C fuzz/sanitizers.cmake): clang, every
# object with AddressSanitizer and UndefinedBehaviorSanitizer (halting at the first
# report) and libFuzzer's coverage, and the fuzz targets on.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(sanitize "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS "${sanitize} -fsanitize=fuzzer-no-link" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${sanitize} -fsanitize=fuzzer-no-link" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
set(CMAKE_SHARED_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
set(TARROW_FUZZ ON CACHE BOOL "")
