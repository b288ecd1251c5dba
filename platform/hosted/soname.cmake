# telvora_soname(<out> <library file> <fallback>): the name to dlopen a
# library the build found by: the soname in the file's real name
# (libgif.so.7.2.0 -> libgif.so.7), else the one a linker script names
# (INPUT(libncursesw.so.6 -ltinfo)), else the fallback.
function(telvora_soname out file fallback)
  set(name "${fallback}")
  if(EXISTS "${file}")
    file(REAL_PATH "${file}" real)
    get_filename_component(real_name "${real}" NAME)
    if(real_name MATCHES "^(lib[^/]*\\.so\\.[0-9]+)")
      set(name "${CMAKE_MATCH_1}")
    elseif(real_name MATCHES "\\.so$")
      file(READ "${real}" head LIMIT 256)
      if(head MATCHES "^(/\\*[^*]*\\*/)?[ \t\r\n]*(INPUT|GROUP)[ \t]*\\([ \t]*([^ \t)]*\\.so\\.[0-9]+)")
        get_filename_component(name "${CMAKE_MATCH_3}" NAME)
      endif()
    endif()
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()
