#!/bin/sh
# Checks that web/tarvel.js reads results as docs/methods.md says they come:
# - the form of every method in tarvel.js's METHODS table is the one the
#   reference's table "Failure forms" gives it, and that table names each
#   method once;
# - every status of the reference's status tables (section "Status codes",
#   success aside) has its text in STATUS_TEXTS, and STATUS_TEXTS has no
#   status the reference lacks;
# - each method of form e (the empty text is a failure) has its text in
#   EMPTY_TEXTS and says so in its entry (or the entry its "Forms as" names);
#   each of form f has its values in FIXED; neither table names another.
# Usage: check-page-api.sh SOURCE_DIR
set -u
export LC_ALL=C
SRC=${1:?usage: check-page-api.sh SOURCE_DIR}
DOC="$SRC/docs/methods.md"
PAGE_API="$SRC/web/tarvel.js"
for f in "$DOC" "$PAGE_API"; do
  [ -f "$f" ] || { echo "page API reference: $f is missing"; exit 1; }
done
TMP=$(mktemp -d "${TMPDIR:-/tmp}/page-api.XXXXXX")
trap 'rm -rf "$TMP"' EXIT INT TERM
failed=0
fail() {
  echo "page API reference: $*"
  failed=1
}

# The body of a "var NAME = {" table of tarvel.js, up to its closing "};".
js_table() { awk -v name="$1" '$0 ~ "var " name " = \\{" {inside = 1; next} inside && /^  \};/ {inside = 0} inside' "$PAGE_API"; }

# tarvel.js: "name form" per method.
js_table METHODS | grep -o '[A-Za-z_][A-Za-z_0-9]*: "[a-z]P\{0,1\}"' | sed 's/: "\(.\).*$/ \1/' | sort >"$TMP/js-forms"
# The reference's table: rows "| `x` form | ... | `Name`, `Name` |" of the section "### Failure forms".
awk '/^### Failure forms/ {inside = 1; next} inside && /^##/ {inside = 0} inside' "$DOC" |
  sed -n 's/^| `\([a-z]\)` [^|]*|.*| \([^|]*\) |$/\1 \2/p' >"$TMP/rows"
[ -s "$TMP/rows" ] || fail "docs/methods.md has no table \"Failure forms\""
while read -r form methods; do
  printf '%s\n' "$methods" | grep -o '`[A-Za-z_][A-Za-z_0-9]*`' | tr -d '`' | sed "s/\$/ $form/"
done <"$TMP/rows" | sort >"$TMP/doc-forms"
for name in $(cut -d' ' -f1 "$TMP/doc-forms" | uniq -d); do
  fail "the table \"Failure forms\" names $name more than once"
done
diff "$TMP/doc-forms" "$TMP/js-forms" >"$TMP/diff" ||
  fail "web/tarvel.js's forms differ from the reference's (< reference, > tarvel.js): $(grep '^[<>]' "$TMP/diff" | tr '\n' ' ')"

# The statuses of the reference: the first column of the tables of "## Status codes" (0xXXXXXXXX, or a bare number).
awk '/^## Status codes/ {inside = 1; next} inside && /^## / {inside = 0} inside' "$DOC" |
  sed -n 's/^| \(0x[0-9A-Fa-f]\{1,8\}\|[0-9]\{1,10\}\) |.*$/\1/p' |
  while read -r code; do printf '%08X\n' "$code"; done | grep -v '^00000000$' | sort -u >"$TMP/doc-statuses"
[ -s "$TMP/doc-statuses" ] || fail "no status found in the reference's status tables"
js_table STATUS_TEXTS | sed -n 's/^ *"\([0-9A-F]\{8\}\)": ".*$/\1/p' | sort >"$TMP/js-statuses"
for code in $(uniq -d "$TMP/js-statuses"); do fail "STATUS_TEXTS gives 0x$code twice"; done
sort -u "$TMP/js-statuses" -o "$TMP/js-statuses"
comm -23 "$TMP/doc-statuses" "$TMP/js-statuses" >"$TMP/missing"
comm -13 "$TMP/doc-statuses" "$TMP/js-statuses" >"$TMP/extra"
[ -s "$TMP/missing" ] && fail "web/tarvel.js has no text for these statuses of the reference: $(tr '\n' ' ' <"$TMP/missing")"
[ -s "$TMP/extra" ] && fail "web/tarvel.js has texts for statuses the reference lacks: $(tr '\n' ' ' <"$TMP/extra")"

# The empty-text failures and the fixed values, against the forms.
table_names() { js_table "$1" | sed -n 's/^ *\([A-Za-z_][A-Za-z_0-9]*\): .*$/\1/p' | sort; }
for pair in "e EMPTY_TEXTS" "f FIXED"; do
  set -- $pair
  sed -n "s/ $1\$//p" "$TMP/js-forms" | sort >"$TMP/want"
  table_names "$2" >"$TMP/have"
  diff "$TMP/want" "$TMP/have" >"$TMP/diff" ||
    fail "$2 of web/tarvel.js differs from the methods of form $1 (< missing, > extra): $(grep '^[<>]' "$TMP/diff" | tr '\n' ' ')"
done
# A method's entry: from its heading to the next heading.
entry() { awk -v name="$1" '/^#/ {inside = ($0 ~ "^#### `" name "`")} inside' "$DOC"; }
for name in $(sed -n 's/ e$//p' "$TMP/js-forms"); do
  text=$(entry "$name")
  like=$(printf '%s\n' "$text" | sed -n 's/.*Forms as `\([A-Za-z_][A-Za-z_0-9]*\)`.*/\1/p' | head -n 1)
  [ -n "$like" ] && text="$text$(entry "$like")"
  printf '%s\n' "$text" | grep -q '""' || fail "the entry of $name does not give \"\" as a failure, yet its form is e"
done

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "page API reference: tarvel.js's forms, status texts and empty-text failures follow docs/methods.md"
