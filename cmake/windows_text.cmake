# Copies the UTF-8 text file IN to OUT with a byte-order mark and CR LF line
# ends, so that Notepad on every Windows shows it right, and @PROJECT_VERSION@
# replaced by the version given. Run as
# cmake -DIN=... -DOUT=... -DPROJECT_VERSION=... -P windows_text.cmake
file(READ ${IN} text)
string(CONFIGURE "${text}" text @ONLY)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE ${OUT} "${bom}${text}")
