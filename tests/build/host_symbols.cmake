# Every call that the module imports from the host exists in the older host that Debian packages,
# or is one of the newer calls that the module may use. Only symbol tables are read: nothing here
# loads a library.
#   cmake -DNM=nm -DMODULE=obs-velvane.so -DHOST=<stand-in library> -DOLD_HOST=<libraries>
#         -DNEWER=<calls> -DUSED=<calls> -P host_symbols.cmake
# The host's interface is what the stand-in library, which implements it, defines. USED are calls
# that the module plainly makes: an extraction that finds none of them is broken, not clean.
cmake_minimum_required(VERSION 3.25)

# The names of a library's dynamic symbols; nm's filter is --defined-only or --undefined-only.
# Versioned names, such as those of the C library or of the toolkit, keep their "@version".
function(dynamic_symbols out library filter)
    execute_process(COMMAND ${NM} -D -j ${filter} ${library}
        OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[^\n]+" names "${text}")
    set(${out} ${names} PARENT_SCOPE)
endfunction()

foreach(library IN LISTS OLD_HOST)
    if(NOT EXISTS ${library})
        message("SKIP: no ${library} (Debian's libobs0) on this machine to compare with")
        return()
    endif()
endforeach()

dynamic_symbols(imports ${MODULE} --undefined-only)
dynamic_symbols(host_interface ${HOST} --defined-only)
set(old_host_names)
foreach(library IN LISTS OLD_HOST)
    dynamic_symbols(names ${library} --defined-only)
    list(APPEND old_host_names ${names})
endforeach()
list(TRANSFORM old_host_names REPLACE "@.*" "")

set(from_host)
set(lacking)
foreach(name IN LISTS imports)
    if(NOT name IN_LIST host_interface)
        continue()
    endif()
    list(APPEND from_host ${name})
    if(NOT name IN_LIST old_host_names AND NOT name IN_LIST NEWER)
        list(APPEND lacking ${name})
    endif()
endforeach()
list(LENGTH from_host count)
list(JOIN from_host " " text)
message("${MODULE} imports ${count} calls from the host: ${text}")

set(unseen)
foreach(name IN LISTS USED)
    if(NOT name IN_LIST from_host)
        list(APPEND unseen ${name})
    endif()
endforeach()
if(unseen)
    list(JOIN unseen " " text)
    message(FATAL_ERROR "No import of ${text} found: the extraction is broken")
endif()
if(lacking)
    list(JOIN lacking " " text)
    message(FATAL_ERROR "The module imports host calls that the older host lacks: ${text}")
endif()
