# Compiler warnings and sanitizers as INTERFACE targets: every project target
# links them PRIVATE, nothing is set globally.
add_library(quelvo_warnings INTERFACE)
target_compile_options(quelvo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2)
if(QUELVO_WERROR)
  target_compile_options(quelvo_warnings INTERFACE -Werror)
endif()

add_library(quelvo_sanitizers INTERFACE)
if(QUELVO_SANITIZE AND QUELVO_TSAN)
  message(FATAL_ERROR "QUELVO_SANITIZE and QUELVO_TSAN cannot be combined")
endif()
if(QUELVO_TSAN)
  target_compile_options(quelvo_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quelvo_sanitizers INTERFACE -fsanitize=thread)
endif()
if(QUELVO_SANITIZE)
  target_compile_options(quelvo_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quelvo_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# Everything a project target needs: link this one PRIVATE.
add_library(quelvo_project_options INTERFACE)
target_link_libraries(quelvo_project_options INTERFACE quelvo_warnings quelvo_sanitizers)
