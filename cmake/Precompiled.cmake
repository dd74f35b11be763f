# Precompiled headers. Parsing the Qt and GoogleTest headers is most of the work of a
# compile here, so four sets are precompiled once per tree (cmake/pch/*.h) and every
# target reuses the one that fits it: Core or Widgets by the Qt modules it links, with
# GoogleTest for the test programs. A reused header must be made with the same macros
# as its user, which is why the sets follow the link and not the sources.
#
#   kelvario_use_pch(target [TEST])
#
# KELVARIO_PCH=OFF compiles everything without them.
option(KELVARIO_PCH "Reuse precompiled Qt and GoogleTest headers" ON)

if(KELVARIO_PCH)
  # ccache takes a precompiled header's users only from preprocessed input that names
  # the header (scripts/compiler-cache sets the sloppiness it also needs).
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fpch-preprocess)
  endif()
  # The test sets need GoogleTest, which only a tree with tests looks for.
  set(sets Core Widgets)
  if(KELVARIO_BUILD_TESTS)
    list(APPEND sets CoreTest WidgetsTest)
  endif()
  foreach(set ${sets})
    add_library(kelvario_pch_${set} OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch/Empty.cpp)
    target_precompile_headers(kelvario_pch_${set} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch/${set}.h)
  endforeach()
  target_link_libraries(kelvario_pch_Core PRIVATE Qt6::Core)
  target_link_libraries(kelvario_pch_Widgets PRIVATE Qt6::Widgets)
  if(KELVARIO_BUILD_TESTS)
    target_link_libraries(kelvario_pch_CoreTest PRIVATE Qt6::Core GTest::gtest)
    target_link_libraries(kelvario_pch_WidgetsTest PRIVATE Qt6::Widgets GTest::gtest)
    # Made as the test programs are compiled (__OPTIMIZE__ must match).
    target_compile_options(kelvario_pch_CoreTest PRIVATE ${KELVARIO_TEST_CODE_OPTIONS})
    target_compile_options(kelvario_pch_WidgetsTest PRIVATE ${KELVARIO_TEST_CODE_OPTIONS})
  endif()
endif()

# Sets OUT to TRUE when TARGET links Qt Widgets, directly or through other targets.
function(kelvario_links_widgets out target)
  set(todo ${target})
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "Qt6::Widgets")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(l ${links})
      # $<LINK_ONLY:x> and the markers of links made from other folders.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(NOT l MATCHES "^(::@|\\$<)")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(kelvario_use_pch target)
  if(NOT KELVARIO_PCH)
    return()
  endif()
  kelvario_links_widgets(widgets ${target})
  if(widgets)
    set(set Widgets)
  else()
    set(set Core)
  endif()
  if(ARGN STREQUAL "TEST")
    string(APPEND set Test)
  endif()
  target_precompile_headers(${target} REUSE_FROM kelvario_pch_${set})
endfunction()
