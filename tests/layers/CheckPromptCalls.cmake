cmake_minimum_required(VERSION 3.22)

# The rule that every window answering later opens through the prompt scope, run as a test:
#   cmake -DSOURCE_DIR=<tree> -DEXCEPTIONS=<file> -P CheckPromptCalls.cmake
# No .cpp/.h/.hpp/.mm of SOURCE_DIR outside platform/ (where the scope and the prompts
# make these calls), tests/ (which drive and inspect the framework's windows themselves,
# and hold this check's fixture) and build folders may call what opens such a window
# directly: the framework's file choosers, pop-up menus shown, dialog windows launched
# or run, call-out boxes, alert windows, native message boxes, a modal state entered, or
# the prompts' choosers, questions and menus asked without a scope (messages act on
# nothing and stay allowed). fuzz/ and bench/ are scanned too: they open no window.
#
# Every use is named as file:line; any use not excused fails. EXCEPTIONS lists the
# excused ones, one a line: "path | text on the line | reason"; an entry that excuses
# nothing fails too, so the list stays short and true.

set(rules
  "a file chooser|(^|[^A-Za-z_])FileChooser([^A-Za-z_]|$)"
  "a file chooser|FileChooserDialogBox([^:]|$)|FileChooserWindow"
  "a pop-up menu shown|PopupMenu::Options|(^|[^A-Za-z_])PopupMenu::show|\\.showAt[ \t]*\\(|\\.show[ \t]*\\([ \t]*\\)"
  "a dialog window launched|launchAsync[ \t]*\\(|runModal|showDialog[ \t]*\\(|showModalDialog[ \t]*\\("
  "a call-out box|CallOutBox::launch"
  "an alert window|AlertWindow::show|new[ \t]+(juce::)?AlertWindow|AlertWindow[ \t]+[a-z][A-Za-z0-9_]*[ \t]*[({]"
  "a native message box|NativeMessageBox"
  "a modal state entered|enterModalState"
  "a window class of the framework's|public[ \t]+(juce::)?(DialogWindow|CallOutBox|AlertWindow|FileChooserDialogBox)([^A-Za-z_]|$)"
  "a prompt without its scope|UserPrompts::get[ \t]*\\([ \t]*\\)[ \t]*\\.[ \t]*(choose|ask|showMenu)|(^|[^A-Za-z_])prompts[ \t]*\\.[ \t]*(choose|ask|showMenu)"
)

# The exceptions: path, text, reason.
set(exceptions "")
if(EXCEPTIONS AND EXISTS "${EXCEPTIONS}")
  file(STRINGS "${EXCEPTIONS}" entries)
  foreach(entry ${entries})
    string(STRIP "${entry}" entry)
    if(entry STREQUAL "" OR entry MATCHES "^#")
      continue()
    endif()
    string(REPLACE "|" ";" parts "${entry}")
    list(LENGTH parts count)
    if(NOT count EQUAL 3)
      message(FATAL_ERROR "An exception needs a path, a text and a reason: ${entry}")
    endif()
    list(GET parts 2 reason)
    string(STRIP "${reason}" reason)
    if(reason STREQUAL "")
      message(FATAL_ERROR "An exception needs a reason: ${entry}")
    endif()
    list(APPEND exceptions "${entry}")
  endforeach()
endif()
set(used "")
include(${CMAKE_CURRENT_LIST_DIR}/SourceLines.cmake)

source_files(${SOURCE_DIR} "^(platform|tests)$" files cpp h hpp mm)

set(breaches "")
foreach(where ${files})
  file(READ ${SOURCE_DIR}/${where} text)

  # Most files hold none of it: their lines are not looked at.
  set(candidate FALSE)
  foreach(rule ${rules})
    string(FIND "${rule}" "|" bar)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${rule}" ${from} -1 pattern)
    if(text MATCHES "${pattern}")
      set(candidate TRUE)
      break()
    endif()
  endforeach()
  if(NOT candidate)
    continue()
  endif()

  code_lines("${text}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # Strings left out too ("`" stands for a backslash there).
    string(REGEX REPLACE "\"([^\"`]|`.)*\"" "\"\"" code "${line}")

    foreach(rule ${rules})
      string(FIND "${rule}" "|" bar)
      string(SUBSTRING "${rule}" 0 ${bar} what)
      math(EXPR from "${bar} + 1")
      string(SUBSTRING "${rule}" ${from} -1 pattern)
      if(NOT code MATCHES "${pattern}")
        continue()
      endif()

      set(excused FALSE)
      foreach(entry ${exceptions})
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 path)
        list(GET parts 1 fragment)
        string(STRIP "${path}" path)
        string(STRIP "${fragment}" fragment)
        string(FIND "${code}" "${fragment}" at)
        if(path STREQUAL where AND NOT at EQUAL -1)
          set(excused TRUE)
          list(APPEND used "${entry}")
        endif()
      endforeach()
      if(NOT excused)
        string(STRIP "${line}" shown)
        list(APPEND breaches "${where}:${number}: ${what}: ${shown}")
      endif()
      break()
    endforeach()
  endforeach()
endforeach()

foreach(entry ${exceptions})
  if(NOT entry IN_LIST used)
    list(APPEND breaches "an exception that excuses nothing: ${entry}")
  endif()
endforeach()

if(breaches)
  list(JOIN breaches "\n  " text)
  message(FATAL_ERROR "Windows that answer later opened without the prompt scope (platform/PromptScope.h):\n  ${text}")
endif()
message(STATUS "Every window that answers later opens through the prompt scope")
