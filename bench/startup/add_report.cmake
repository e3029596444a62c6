# Puts the first-frame report at the end of a page's head:
#   cmake -DIN=<page> -DOUT=<copy> -DREPORT=<snippet> -P add_report.cmake
file(READ ${IN} page)
file(READ ${REPORT} report)
string(FIND "${page}" "</head>" at)
if(at LESS 0)
  message(FATAL_ERROR "${IN} has no </head>")
endif()
string(SUBSTRING "${page}" 0 ${at} before)
string(SUBSTRING "${page}" ${at} -1 after)
file(WRITE ${OUT} "${before}${report}${after}")
