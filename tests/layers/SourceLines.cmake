# code_lines(<text> <out-var>): the source text's lines as a list, element N holding line N
# with its comments left out (the rest of a block comment, whole block comments on the
# line, the start of one, and a line comment); comment marks inside strings count as
# comment marks. Shared by the source checks (CheckFileOpens.cmake, CheckPromptCalls.cmake).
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
