# Rules that assemble our own SNES and GBA programs into ROM images at build time.
#
#   zelvo_snes_rom(<target> OUTPUT <file> MAP lorom|hirom SOURCES <.s ...> [HEADER_OFFSET <n>])
#   zelvo_gba_rom(<target> OUTPUT <file> SOURCES <.s ...>)
#
# The image lands in the current binary folder; <target>_PATH is set to its full path.

find_program(ZELVO_CA65 ca65 REQUIRED)
find_program(ZELVO_LD65 ld65 REQUIRED)
find_program(ZELVO_ARM_AS arm-none-eabi-as REQUIRED)
find_program(ZELVO_ARM_LD arm-none-eabi-ld REQUIRED)
find_program(ZELVO_ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)
set(ZELVO_ROM_KIT_DIR "${CMAKE_SOURCE_DIR}/roms/kit")

function(zelvo_snes_rom target)
  cmake_parse_arguments(ARG "" "OUTPUT;MAP;HEADER_OFFSET" "SOURCES;INCLUDES" ${ARGN})
  if(NOT ARG_HEADER_OFFSET)
    if(ARG_MAP STREQUAL "hirom")
      set(ARG_HEADER_OFFSET 0xFFC0)
    else()
      set(ARG_HEADER_OFFSET 0x7FC0)
    endif()
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT}")
  set(objects)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs "${src}" ABSOLUTE)
    get_filename_component(stem "${src}" NAME_WE)
    set(obj "${CMAKE_CURRENT_BINARY_DIR}/${target}.${stem}.o")
    set(include_flags -I "${ZELVO_ROM_KIT_DIR}/snes" -I "${CMAKE_CURRENT_SOURCE_DIR}")
    foreach(inc IN LISTS ARG_INCLUDES)
      list(APPEND include_flags -I "${inc}")
    endforeach()
    add_custom_command(OUTPUT "${obj}"
      COMMAND ${ZELVO_CA65} --cpu 65816 -s ${include_flags} -o "${obj}" "${abs}"
      DEPENDS "${abs}" "${ZELVO_ROM_KIT_DIR}/snes/header.inc"
      IMPLICIT_DEPENDS ASM "${abs}"
      COMMENT "Assembling ${src}" VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()
  set(cfg "${ZELVO_ROM_KIT_DIR}/snes/${ARG_MAP}.cfg")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${ZELVO_LD65} -C "${cfg}" -o "${out}" ${objects}
    COMMAND $<TARGET_FILE:zelvo_romfix> snes "${out}" ${ARG_HEADER_OFFSET}
    DEPENDS ${objects} "${cfg}" zelvo_romfix
    COMMENT "Linking SNES image ${ARG_OUTPUT}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${out}")
  set(${target}_PATH "${out}" PARENT_SCOPE)
endfunction()

function(zelvo_gba_rom target)
  cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT}")
  set(elf "${CMAKE_CURRENT_BINARY_DIR}/${target}.elf")
  set(objects)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs "${src}" ABSOLUTE)
    get_filename_component(stem "${src}" NAME_WE)
    set(obj "${CMAKE_CURRENT_BINARY_DIR}/${target}.${stem}.o")
    add_custom_command(OUTPUT "${obj}"
      COMMAND ${ZELVO_ARM_AS} -mcpu=arm7tdmi -I "${ZELVO_ROM_KIT_DIR}/gba" -I "${CMAKE_CURRENT_SOURCE_DIR}"
              -o "${obj}" "${abs}"
      DEPENDS "${abs}" "${ZELVO_ROM_KIT_DIR}/gba/header.s"
      COMMENT "Assembling ${src}" VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()
  add_custom_command(OUTPUT "${out}"
    COMMAND ${ZELVO_ARM_LD} -T "${ZELVO_ROM_KIT_DIR}/gba/gba.ld" -o "${elf}" ${objects}
    COMMAND ${ZELVO_ARM_OBJCOPY} -O binary "${elf}" "${out}"
    COMMAND $<TARGET_FILE:zelvo_romfix> gba "${out}"
    DEPENDS ${objects} "${ZELVO_ROM_KIT_DIR}/gba/gba.ld" zelvo_romfix
    COMMENT "Linking GBA image ${ARG_OUTPUT}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${out}")
  set(${target}_PATH "${out}" PARENT_SCOPE)
endfunction()
