# The component layer's files that use no Windows header: the form reader's parser and the
# binary form. vcl/ builds them for the target, tools/form_compiler for the build machine.
set(vcl_host_sources reader.cpp form_binary.cpp)
