cmake_minimum_required(VERSION 3.25)
# Fails when a room of src/ includes a room of its own rank or above it, or
# when the chat process reaches beyond what it links. Run as:
# cmake -DSRC=<src dir> -P layering.cmake
set(rank_db 0)
set(rank_ssh 0)
set(rank_ui 1)
set(rank_app 2)
# The window rooms share a rank, so they never include each other. The chat is
# a window of a process of its own, built on ui alone: no room of the program
# includes it, and it includes nothing of the program's beyond ui and db.
foreach(room login grid spot admin stats editor chat)
  set(rank_${room} 3)
endforeach()
set(rank_main 4)
set(chat_reaches db ui)

# Sets `out` to TRUE when a file of `room` may not include one of `target`.
function(forbidden room target out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT DEFINED rank_${room} OR NOT DEFINED rank_${target} OR target STREQUAL room)
    return()
  endif()
  if(NOT rank_${target} LESS rank_${room} OR target STREQUAL "chat")
    set(${out} TRUE PARENT_SCOPE)
  elseif(room STREQUAL "chat" AND NOT target IN_LIST chat_reaches)
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# The rule itself, against includes it must refuse ("no") and allow ("yes").
set(cases
    db:ssh:no ssh:db:no db:ui:no ssh:ui:no ui:app:no ui:ssh:yes ui:db:yes
    app:grid:no app:main:no app:db:yes app:ssh:yes app:ui:yes
    grid:spot:no spot:chat:no admin:main:no grid:app:yes stats:ui:yes
    chat:spot:no chat:app:no chat:ssh:no chat:ui:yes chat:db:yes
    main:chat:no main:grid:yes main:app:yes)
set(faults "")
foreach(case IN LISTS cases)
  string(REPLACE ":" ";" parts "${case}")
  list(GET parts 0 room)
  list(GET parts 1 target)
  list(GET parts 2 expected)
  forbidden(${room} ${target} refused)
  if((refused AND expected STREQUAL "yes") OR (NOT refused AND expected STREQUAL "no"))
    list(APPEND faults "the rule itself: ${room} -> ${target} should be '${expected}'")
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
foreach(file IN LISTS sources)
  string(REGEX MATCH "^[^/]+" room "${file}")
  file(STRINGS ${SRC}/${file} includes REGEX "^#include \"[a-z]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
    forbidden(${room} ${target} refused)
    if(refused)
      list(APPEND faults "${file}: ${line}")
    endif()
  endforeach()
endforeach()

# SQL text belongs to the event store alone.
foreach(file IN LISTS sources)
  if(file MATCHES "^db/")
    continue()
  endif()
  file(STRINGS ${SRC}/${file} statements REGEX "\"(SELECT|UPDATE|INSERT|DELETE) ")
  foreach(line IN LISTS statements)
    list(APPEND faults "${file}: SQL outside db/: ${line}")
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Room layering broken:\n${text}")
endif()
message(STATUS "rooms layered: ${CMAKE_ARGV0}")
