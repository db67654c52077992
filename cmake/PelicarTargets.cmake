# Helpers shared by the CMake files of the project.
#
# Libraries and test folders gather their sources by pattern so that a new
# class or test file is picked up without editing a shared list.

# pelicar_add_library(NAME DIR LIBS...): a static library from every .cpp/.h/.qrc
# directly in DIR (not in sub-folders), linked publicly to LIBS.
function(pelicar_add_library name dir)
    file(GLOB sources CONFIGURE_DEPENDS
        ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(FILTER sources EXCLUDE REGEX "_(win|linux)\\.cpp$")
    if(WIN32)
        file(GLOB platform CONFIGURE_DEPENDS ${dir}/*_win.cpp)
    else()
        file(GLOB platform CONFIGURE_DEPENDS ${dir}/*_linux.cpp)
    endif()
    list(APPEND sources ${platform})
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    list(FILTER sources INCLUDE REGEX ".")
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${dir})
        target_link_libraries(${name} PUBLIC ${ARGN})
    else()
        # A layer that has no classes yet still links, so the layers above build.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${dir})
        target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
endfunction()

# pelicar_add_tests(AREA LIBS...): one QtTest executable and one ctest entry
# per tst_*.cpp in the calling folder. Every test gets the folder of its
# sources (fixtures) and of the built tools as compile-time paths.
function(pelicar_add_tests area)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        add_executable(${name} ${src})
        target_link_libraries(${name} PRIVATE Qt6::Test ${ARGN})
        target_compile_definitions(${name} PRIVATE
            PELICAR_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
            PELICAR_TOOLS_DIR="${PROJECT_BINARY_DIR}/tools"
            PELICAR_BINARY_DIR="${PROJECT_BINARY_DIR}")
        add_test(NAME ${area}/${name} COMMAND ${name})
        set_tests_properties(${area}/${name} PROPERTIES
            LABELS ${area}
            TIMEOUT 600
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=UTC")
    endforeach()
endfunction()
