# Turns the manual's Markdown into velmsms.pdf: pandoc makes one HTML page with the images inside
# it, and Chromium prints that page to PDF. Chromium makes a named destination of every chapter
# the table of contents links to, which is how Help opens the manual at a page's chapter.
# Run with cmake -P, given PANDOC, CHROMIUM, OUTPUT, WORK, RESOURCES and CHAPTERS (a list).
# A print that fails leaves no PDF (the console then shows no Help button) and says why.
file(MAKE_DIRECTORY ${WORK})
set(html ${WORK}/velmsms.html)
execute_process(
  COMMAND ${PANDOC} --standalone --self-contained --toc --toc-depth=2 --resource-path=${RESOURCES}
          --css=${RESOURCES}/manual.css -o ${html} ${CHAPTERS}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc)
  file(REMOVE ${OUTPUT})
  message(WARNING "velmsms.pdf not built: pandoc failed: ${err}")
  return()
endif()
set(tmp ${WORK}/velmsms.pdf.tmp)
file(REMOVE ${tmp})
execute_process(
  COMMAND ${CHROMIUM} --headless --no-sandbox --disable-gpu --no-first-run --disable-sync
          --disable-background-networking --disable-component-update --user-data-dir=${WORK}/profile
          --no-pdf-header-footer --print-to-pdf=${tmp} file://${html}
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 180)
if(EXISTS ${tmp})
  file(READ ${tmp} head LIMIT 5 HEX)
  file(STRINGS ${tmp} dests REGEX "/DIALOG_MODEMS" LIMIT_COUNT 1)
endif()
if(rc OR NOT EXISTS ${tmp} OR NOT head STREQUAL "255044462d" OR NOT dests)
  file(REMOVE ${OUTPUT} ${tmp})
  message(WARNING "velmsms.pdf not built: Chromium did not print the manual (${rc}): ${err}")
  return()
endif()
file(RENAME ${tmp} ${OUTPUT})
