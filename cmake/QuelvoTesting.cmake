# quelvo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [GUI])
# One GoogleTest executable, each test registered with CTest. GUI tests run
# offscreen and get a timeout, so a forgotten modal window fails instead of hanging.
function(quelvo_add_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest quelvo_test_main GTest::gmock
                                         quelvo_project_options)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_GUI)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
