# Writes a catalogue DAT with one game block for IMAGE (romfix prints the block).
execute_process(COMMAND "${ROMFIX}" dat "${IMAGE}" "${GAME}" "${FILE}"
  OUTPUT_VARIABLE block RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "romfix could not describe ${IMAGE}")
endif()
file(WRITE "${OUT}" "clrmamepro (\n\tname \"Zelvo demo images\"\n\tdescription \"ROM images built from the Zelvo sources\"\n)\n\n${block}")
