# What the source checks (CheckFileOpens.cmake, CheckPromptCalls.cmake) share: which files
# they read, and each file's lines without comments.

# code_lines(<text> <out-var>): the source text's lines as a list, element N holding line N
# with its comments left out (the rest of a block comment, whole block comments on the
# line, the start of one, and a line comment); comment marks inside strings count as
# comment marks.
#
# The characters that would split or join list elements are replaced first: ";" by ",",
# "[" and "]" by "{" and "}", and "\" by "`" (which C++ code does not use); every line
# ends in a space, so none is empty.
function(code_lines content out)
  string(REPLACE "\\" "`" content "${content}")
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "[" "{" content "${content}")
  string(REPLACE "]" "}" content "${content}")
  string(REPLACE "\n" " ;" lines "${content} ")

  set(code_lines "")
  set(in_comment FALSE)
  foreach(line IN LISTS lines)
    set(code "${line}")
    if(in_comment)
      string(FIND "${code}" "*/" end)
      if(end EQUAL -1)
        list(APPEND code_lines " ")
        continue()
      endif()
      math(EXPR end "${end} + 2")
      string(SUBSTRING "${code}" ${end} -1 code)
      set(in_comment FALSE)
    endif()
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " code "${code}")
    string(FIND "${code}" "/*" start)
    if(NOT start EQUAL -1)
      string(SUBSTRING "${code}" 0 ${start} code)
      set(in_comment TRUE)
    endif()
    string(REGEX REPLACE "//.*$" "" code "${code}")
    list(APPEND code_lines "${code} ")
  endforeach()
  set(${out} "${code_lines}" PARENT_SCOPE)
endfunction()

# source_files(<root> <left-out> <out-var> <extension>...): the files of <root> with one of
# the extensions, as paths relative to it and sorted, in every top folder whose name does
# not match the regular expression <left-out> (build folders and hidden ones are always
# left out).
function(source_files root left_out out)
  file(GLOB tops LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  set(files "")
  foreach(top ${tops})
    if(NOT IS_DIRECTORY ${root}/${top} OR top MATCHES "^(build.*|\\..*)$" OR top MATCHES "${left_out}")
      continue()
    endif()
    set(patterns "")
    foreach(extension ${ARGN})
      list(APPEND patterns ${root}/${top}/*.${extension})
    endforeach()
    file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${patterns})
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
