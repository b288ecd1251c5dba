# Writes the page the site serves: page/index.html with the stylesheet and
# the page's script put inside it, so that the first picture waits for one
# request fewer (the program's script and its wasm are the only others).
#
#   cmake -DPAGE_DIR=<page folder> -DOUT=<site>/index.html -P inline_page.cmake
file(READ "${PAGE_DIR}/index.html" html)
file(READ "${PAGE_DIR}/telvora.css" css)
file(READ "${PAGE_DIR}/telvora-page.js" script)
foreach(part IN ITEMS [[<link rel="stylesheet" href="telvora.css">]] [[<script src="telvora-page.js"></script>]])
  string(FIND "${html}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE_DIR}/index.html has no ${part}")
  endif()
endforeach()
string(REPLACE [[<link rel="stylesheet" href="telvora.css">]] "<style>\n${css}</style>" html "${html}")
string(REPLACE [[<script src="telvora-page.js"></script>]] "<script>\n${script}</script>" html "${html}")
file(WRITE "${OUT}.tmp" "${html}")
file(RENAME "${OUT}.tmp" "${OUT}")
