cmake_minimum_required(VERSION 3.22)

# The rule that every file the program reads goes through the one gate
# (platform/RegularFileReading.h, platform/gate/RegularFile.h), run as a test:
#   cmake -DSOURCE_DIR=<tree> -DEXCEPTIONS=<list file> -P CheckFileOpens.cmake
#
# Every .h/.hpp/.c/.cpp/.cc of SOURCE_DIR is read, outside these folders:
#   tests/, fuzz/, bench/  no part of the program: they make the FIFOs, links and sockets
#                          the program must refuse, feed readers from memory, and measure
#                          through /proc, all with the raw calls; the program never runs
#                          their code.
#   build*/ and hidden     generated or foreign code.
# Code in comments is passed over. A raw file-opening call (the kinds below) anywhere else
# is a breach, named as "<file>:<line>: <kind>: <line text>", unless the file is one of the
# gate's own (`file_gate` in EXCEPTIONS), lies in one of `skipped_folders`, or an entry of
# `file_open_exceptions` names the file, the kind and a piece of that very line. An entry
# that matches no line is a breach as well, so no exception outlives its reason.

# Each kind: a pattern that finds the call on a line, and optionally a pattern that makes
# the line harmless (the call reads from memory, or opens no file at all).
set(kinds fopen fstream open dlopen FileInputStream createInputStream loadFileAs XmlDocument
          ZipFile ImageFile PropertiesFile MappedFile copyFile)
set(find_fopen "(^|[^A-Za-z0-9_])f(re)?open(64)?[ \t]*\\(")
set(find_fstream "(^|[^A-Za-z0-9_])(basic_)?i?fstream([^A-Za-z0-9_]|$)")
# POSIX open(): the call with its O_ flags (a member open() of a port or window has none).
set(find_open "(^|[^A-Za-z0-9_.>])(::)?(open|open64|openat|openat2|creat)[ \t]*\\(.*O_(RDONLY|WRONLY|RDWR|PATH|CREAT)")
set(find_dlopen "(^|[^A-Za-z0-9_])dl(m)?open[ \t]*\\(")
set(find_FileInputStream "FileInputStream")
# File::createInputStream() takes nothing; a URL's takes its options.
set(find_createInputStream "(\\.|->)createInputStream[ \t]*\\([ \t]*\\)")
set(find_loadFileAs "loadFileAs(String|Data)|(\\.|->)readLines[ \t]*\\(")
set(find_XmlDocument "XmlDocument|parseXML(IfTagMatches)?[ \t]*\\(")
set(find_ZipFile "(^|[^A-Za-z0-9_])ZipFile([ \t]+[A-Za-z_][A-Za-z0-9_]*)?>?[ \t]*[({]")
set(harmless_ZipFile "MemoryInputStream")
set(find_ImageFile "ImageFileFormat::loadFrom[ \t]*\\(|ImageCache::getFromFile|createFromImageFile")
set(find_PropertiesFile "(^|[^A-Za-z0-9_])PropertiesFile>?[ \t]*[({]|ApplicationProperties")
set(harmless_PropertiesFile "PropertiesFile>?[ \t]*[({][ \t]*juce::File[ \t]*\\([ \t]*\\)")
set(find_MappedFile "MemoryMappedFile|FileInputSource")
# The framework's copy reads its source with a FileInputStream.
set(find_copyFile "(\\.|->)copy(File|Directory)To[ \t]*\\(")

# Words one of the kinds needs: files and lines without any are passed over at once.
set(any "open|creat|fstream|FileInputStream|createInputStream|loadFileAs|readLines|XmlDocument|parseXML|ZipFile|ImageFileFormat|ImageCache|createFromImageFile|PropertiesFile|ApplicationProperties|MemoryMappedFile|FileInputSource|copyFileTo|copyDirectoryTo")

include(${EXCEPTIONS})
include(${CMAKE_CURRENT_LIST_DIR}/SourceLines.cmake)

# Entries "<file>|<kind>|<piece of the line>|<reason>", kept without the reason.
set(entries "")

# Sets entry_file, entry_kind and entry_piece from an entry kept.
macro(split_entry entry)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 entry_file)
  list(GET fields 1 entry_kind)
  list(GET fields 2 entry_piece)
endmacro()
foreach(entry ${file_open_exceptions})
  string(REPLACE "|" ";" fields "${entry}")
  list(LENGTH fields count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "An exception needs a file, a kind, a piece of the line and a reason: ${entry}")
  endif()
  list(GET fields 0 where)
  list(GET fields 1 kind)
  list(GET fields 2 piece)
  list(APPEND entries "${where}|${kind}|${piece}")
  if(NOT kind IN_LIST kinds)
    message(FATAL_ERROR "An exception names an unknown kind \"${kind}\" (one of: ${kinds}): ${entry}")
  endif()
endforeach()

set(skipped "")
foreach(entry ${skipped_folders})
  string(REGEX REPLACE "\\|.*" "" folder "${entry}")
  list(APPEND skipped "${folder}")
endforeach()

source_files(${SOURCE_DIR} "^(tests|fuzz|bench)$" files h hpp c cpp cc)

set(breaches "")
set(used "")
foreach(where ${files})
  if(where IN_LIST file_gate)
    continue()
  endif()
  set(inside_skipped FALSE)
  foreach(folder ${skipped})
    string(FIND "${where}" "${folder}/" at)
    if(at EQUAL 0)
      set(inside_skipped TRUE)
    endif()
  endforeach()
  if(inside_skipped)
    continue()
  endif()

  file(READ ${SOURCE_DIR}/${where} content)
  if(NOT content MATCHES "${any}")
    continue()
  endif()

  code_lines("${content}" lines)
  set(number 0)
  foreach(code IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(code MATCHES "^[ \t]*#[ \t]*include" OR NOT code MATCHES "${any}")
      continue()
    endif()

    foreach(kind ${kinds})
      if(NOT code MATCHES "${find_${kind}}")
        continue()
      endif()
      if(DEFINED harmless_${kind} AND code MATCHES "${harmless_${kind}}")
        continue()
      endif()

      set(excused FALSE)
      set(index 0)
      foreach(entry ${entries})
        math(EXPR index "${index} + 1")
        split_entry("${entry}")
        if(entry_file STREQUAL where AND entry_kind STREQUAL kind)
          string(FIND "${code}" "${entry_piece}" at)
          if(NOT at EQUAL -1)
            set(excused TRUE)
            list(APPEND used ${index})
          endif()
        endif()
      endforeach()

      if(NOT excused)
        string(STRIP "${code}" shown)
        list(APPEND breaches "${where}:${number}: ${kind}: ${shown}")
      endif()
    endforeach()
  endforeach()
endforeach()

set(index 0)
foreach(entry ${entries})
  math(EXPR index "${index} + 1")
  split_entry("${entry}")
  if(NOT index IN_LIST used)
    list(APPEND breaches "an exception matches no line: ${entry_file} ${entry_kind} \"${entry_piece}\"")
  endif()
endforeach()

if(breaches)
  list(JOIN breaches "\n  " text)
  message(FATAL_ERROR "Files are opened outside the gate (platform/RegularFileReading.h):\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "Every file is opened through the gate (${count} source files read)")
