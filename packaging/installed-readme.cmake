# Writes the README as it is installed (cmake -DIN=README.md -DOUT=FILE -P
# this file): in the installed documentation the files of docs/ lie beside
# the README, so a link to docs/NAME.md becomes NAME.md; a link to any other
# file of the source tree, which is not installed, becomes the file's name
# as plain code text ("bench/README.md of the source tree"). Links to
# anchors and to web addresses stay as they are.
file(READ "${IN}" text)
string(REPLACE "](docs/" "](" text "${text}")
string(REPLACE "[docs/" "[" text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\(([a-z][a-z/-]*/[A-Za-z0-9_.-]+)\\)" "`\\2` of the source tree"
       text "${text}")
file(WRITE "${OUT}" "${text}")
