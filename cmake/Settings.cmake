# Hosts and keys the product leaves to the build. Built-in hosts default to https.
set(TIROVANDER_UPDATE_HOST   "https://update.varnu.example"  CACHE STRING "Update server: patch definitions, archives, launcher")
set(TIROVANDER_GAME_SITE     "https://www.varnu.example"     CACHE STRING "The game's web site (news feed, download page)")
set(TIROVANDER_MAKER_SITE    "https://www.zorvan.example"    CACHE STRING "The maker's web site (report page)")
set(TIROVANDER_SUPPORT_SITE  "https://support.zorvan.example" CACHE STRING "The maker's support site")
set(TIROVANDER_HELP_SITE     "https://help.zorvan.example"   CACHE STRING "Help pages for update errors")
# 50 characters drawn from letters, digits and spaces; options files read back only with the same key.
set(TIROVANDER_SCRAMBLER_KEY "Vq7 kR2mZx9 TbL4wNc8 Hp3sYd6 Gf1jUe5 Ka0 XoMi 7Qz2" CACHE STRING "Options scrambler key (50 characters)")
string(LENGTH "${TIROVANDER_SCRAMBLER_KEY}" _tv_key_len)
if(NOT _tv_key_len EQUAL 50)
  message(FATAL_ERROR "TIROVANDER_SCRAMBLER_KEY must be 50 characters long (it is ${_tv_key_len})")
endif()
