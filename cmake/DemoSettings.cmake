# cmake -DTOOL=demo.py -DKEYS=dir -DTEMPLATE=BuildSettings.h.in -DOUTPUT=file -D<setting>=... -P DemoSettings.cmake
# Makes the demo signing key in KEYS (once) and writes the demo launcher's settings header: the
# given settings, with the key's public half as the launcher signing key.
execute_process(COMMAND /usr/bin/python3 ${TOOL} keys ${KEYS}
                OUTPUT_VARIABLE TIROVANDER_LAUNCHER_PUBLIC_KEY OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT TIROVANDER_LAUNCHER_PUBLIC_KEY MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "demo key: unexpected public key '${TIROVANDER_LAUNCHER_PUBLIC_KEY}'")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
