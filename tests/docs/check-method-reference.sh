#!/bin/sh
# Checks docs/methods.md against the method names of both front-ends, read
# from the source tree: every method of the type library (src/activex/Tarvel.idl)
# and of the plug-in (the names of src/npapi/method_names.h and the rows of
# src/npapi/method_table.cpp) has an entry "#### `Name`", no entry names a
# method that does not exist, no name has two entries, and no plug-in method's
# entry says the plug-in lacks it. The page API's table of methods
# (web/tarvel.js) must name the same methods and mark exactly the plug-in's.
# The classes of what a site may do through the extension (reading, using,
# managing, erasing) in docs/methods.md and in extension/method_classes.js
# hold every ActiveX method once, each in the same class in both.
# Usage: check-method-reference.sh SOURCE_DIR
set -u
export LC_ALL=C
SRC=${1:?usage: check-method-reference.sh SOURCE_DIR}
DOC="$SRC/docs/methods.md"
IDL="$SRC/src/activex/Tarvel.idl"
NAMES="$SRC/src/npapi/method_names.h"
TABLE="$SRC/src/npapi/method_table.cpp"
PAGE_API="$SRC/web/tarvel.js"
CLASSES="$SRC/extension/method_classes.js"
for f in "$DOC" "$IDL" "$NAMES" "$TABLE" "$PAGE_API" "$CLASSES"; do
  [ -f "$f" ] || { echo "method reference: $f is missing"; exit 1; }
done
TMP=$(mktemp -d "${TMPDIR:-/tmp}/method-ref.XXXXXX")
trap 'rm -rf "$TMP"' EXIT INT TERM

# The interface's methods: "HRESULT Name(" inside interface IZTarvel.
awk '/^interface IZTarvel/ {inside = 1} inside && /^};/ {inside = 0}
     inside { while (match($0, /HRESULT [A-Za-z_][A-Za-z_0-9]*\(/)) {
                print substr($0, RSTART + 8, RLENGTH - 9); $0 = substr($0, RSTART + RLENGTH) } }' "$IDL" \
  | sort >"$TMP/activex"
# The plug-in's names: X(Name) lines of the name list.
sed -n 's/^ *X(\([A-Za-z_][A-Za-z_0-9]*\)) *\\\{0,1\} *$/\1/p' "$NAMES" | sort >"$TMP/plugin"
# The rows of the method table.
grep -o 'MethodId::[A-Za-z_][A-Za-z_0-9]*' "$TABLE" | sed 's/^MethodId:://' | sort -u >"$TMP/table"
# The reference's entries.
sed -n 's/^#### `\([A-Za-z_][A-Za-z_0-9]*\)`.*$/\1/p' "$DOC" | sort >"$TMP/entries"
# The page API's methods: Name: "kind" pairs of its METHODS table; P marks the plug-in's.
awk '/var METHODS = \{/ {inside = 1; next} inside && /\};/ {inside = 0} inside' "$PAGE_API" |
  grep -o '[A-Za-z_][A-Za-z_0-9]*: "[a-zP]*"' | sed 's/: "/ /; s/"$//' | sort >"$TMP/pageapi"
cut -d' ' -f1 "$TMP/pageapi" >"$TMP/pageapi-names"
grep 'P$' "$TMP/pageapi" | cut -d' ' -f1 >"$TMP/pageapi-plugin"

failed=0
fail() {
  echo "method reference: $*"
  failed=1
}
[ -s "$TMP/activex" ] || fail "no method found in $IDL"
[ -s "$TMP/plugin" ] || fail "no method name found in $NAMES"

for name in $(sort -u "$TMP/activex" "$TMP/plugin" "$TMP/table"); do
  grep -qx "$name" "$TMP/entries" || fail "$name has no entry in docs/methods.md"
done
for name in $(cat "$TMP/table"); do
  grep -qx "$name" "$TMP/plugin" || fail "the plug-in's method table has a row for $name, which is not one of its names"
done
for name in $(cat "$TMP/entries"); do
  grep -qx "$name" "$TMP/activex" || grep -qx "$name" "$TMP/plugin" ||
    fail "docs/methods.md has an entry for $name, which is no method of either front-end"
done
for name in $(uniq -d "$TMP/entries"); do
  fail "docs/methods.md has more than one entry for $name"
done
# An entry runs from its heading to the next heading.
for name in $(cat "$TMP/plugin"); do
  awk -v name="$name" '/^#/ {inside = ($0 ~ "^#### `" name "`")} inside' "$DOC" | grep -Eq 'NP: no([.(]|$)' &&
    fail "the entry of $name says the plug-in lacks it, but the plug-in offers it"
done
for name in $(cat "$TMP/activex"); do
  awk -v name="$name" '/^#/ {inside = ($0 ~ "^#### `" name "`")} inside' "$DOC" | grep -Eq 'AX: no([.(]|$)' &&
    fail "the entry of $name says the ActiveX object lacks it, but the type library has it"
done
[ -s "$TMP/pageapi" ] || fail "no method table found in $PAGE_API"
sort -u "$TMP/activex" "$TMP/plugin" >"$TMP/all"
diff "$TMP/all" "$TMP/pageapi-names" >"$TMP/diff" ||
  fail "web/tarvel.js's methods differ from the front-ends' (< missing, > extra): $(grep '^[<>]' "$TMP/diff" | tr '\n' ' ')"
diff "$TMP/plugin" "$TMP/pageapi-plugin" >"$TMP/diff" ||
  fail "web/tarvel.js marks other methods as the plug-in's (< unmarked, > marked): $(grep '^[<>]' "$TMP/diff" | tr '\n' ' ')"

# The classes: "class name" lines from the reference's list and from the extension's table.
awk '/^- \*\*(reading|using|managing|erasing)\*\*/ {kind = $2; gsub(/\*/, "", kind)}
     /^$/ {kind = ""}
     kind { while (match($0, /`[A-Za-z_][A-Za-z_0-9]*`/)) { print kind, substr($0, RSTART + 1, RLENGTH - 2)
                                                             $0 = substr($0, RSTART + RLENGTH) } }' "$DOC" \
  | sort >"$TMP/doc-classes"
awk '/^const METHOD_CLASSES = \{/ {inside = 1; next} inside && /^\};/ {inside = 0}
     inside && /^  (reading|using|managing|erasing): \[/ {kind = $1; sub(/:$/, "", kind)}
     inside && kind { while (match($0, /\x27[A-Za-z_][A-Za-z_0-9]*\x27/)) { print kind, substr($0, RSTART + 1, RLENGTH - 2)
                                                                       $0 = substr($0, RSTART + RLENGTH) } }' \
  "$CLASSES" | sort >"$TMP/extension-classes"
[ -s "$TMP/doc-classes" ] || fail "no method classes found in docs/methods.md"
diff "$TMP/doc-classes" "$TMP/extension-classes" >"$TMP/diff" ||
  fail "the method classes of docs/methods.md and extension/method_classes.js differ (< doc, > extension): $(grep '^[<>]' "$TMP/diff" | tr '\n' ' ')"
cut -d' ' -f2 "$TMP/extension-classes" | sort >"$TMP/classed"
diff "$TMP/activex" "$TMP/classed" >"$TMP/diff" ||
  fail "the extension's classes do not hold each ActiveX method once (< missing, > extra or twice): $(grep '^[<>]' "$TMP/diff" | tr '\n' ' ')"

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "method reference: every method of both front-ends has its entry"
