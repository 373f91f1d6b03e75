# One interface target that carries the flags of every Hopscope target.
add_library(hopscope_common INTERFACE)
target_compile_features(hopscope_common INTERFACE cxx_std_20)
target_compile_definitions(hopscope_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
)
target_compile_options(hopscope_common INTERFACE
    -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor)
if(HOPSCOPE_WERROR)
    target_compile_options(hopscope_common INTERFACE -Werror)
endif()
if(HOPSCOPE_SANITIZE)
    target_compile_options(hopscope_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(hopscope_common INTERFACE -fsanitize=address,undefined)
endif()
if(HOPSCOPE_HARDENING)
    target_compile_definitions(hopscope_common INTERFACE _GLIBCXX_ASSERTIONS)
    target_compile_options(hopscope_common INTERFACE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
endif()
