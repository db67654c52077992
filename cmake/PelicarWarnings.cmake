# Compiler warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -pedantic)
if(PELICAR_WERROR)
    add_compile_options(-Werror)
endif()

if(PELICAR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(PELICAR_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
