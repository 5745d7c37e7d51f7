#!/usr/bin/env bash
# The floors of the house: a file may include headers of its own folder and of
# the folders its floor stands on, never of a floor above or of a sibling.
# Usage: layers.sh SOURCE_DIR  (prints each offending include; exit 1 on any)
set -euo pipefail
src=${1:?source dir}

# folder: the project folders its files may include besides their own
declare -A may=(
  [data]=""                                   # store
  [records]="data"                            # records
  [session]=""                                # the current document and page
  [picture]="data records"                    # media
  [ocr]="data records picture"
  [scanner]=""
  [update]="data records"
  [widgets]="data records session picture update exports login"   # ui kit
  [exports]="data records widgets"
  [orders]="data records session widgets exports"          # features
  [pages]="data records session picture ocr scanner widgets exports"
  [polyclinic]="data records session widgets exports"
  [doctypes]="data records session widgets exports"
  [textsearch]="data records session picture ocr widgets exports"
  [recyclebin]="data records session widgets exports"
  [login]="data"                                             # signing in; its window is in the kit
  [app]="data records session picture ocr scanner update widgets exports orders pages polyclinic doctypes textsearch recyclebin login"   # shell
  [admin]="data records picture ocr update login"            # the admin command: no window
)
# Floors that may use widgets.
declare -A windows=([widgets]=1 [exports]=1 [orders]=1 [pages]=1 [polyclinic]=1 [doctypes]=1 [textsearch]=1 [recyclebin]=1 [app]=1)

status=0
for folder in "${!may[@]}"; do
  [ -d "$src/$folder" ] || continue
  allowed=" $folder ${may[$folder]} "
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
    if [[ "$allowed" != *" $target "* ]]; then
      echo "$file:$line: $folder may not include $target (${include})"
      status=1
    fi
  done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]*/' "$src/$folder"/* || true)
  # Below the windows: no widget header.
  if [ -z "${windows[$folder]:-}" ] && grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(QtWidgets/\)\?Q\(Widget\|Dialog\|MainWindow\|MessageBox\|PushButton\|Label\|LineEdit\|ProgressDialog\|Application\)\b' "$src/$folder"/*; then
    echo "$folder: widgets below the windows"
    status=1
  fi
done
# The generic store names no table: the records layer owns the statements
# (the schema's own upgrade steps aside).
if grep -Hn 'Kelvra_\|Prog_Update\|FIO_DATA' "$src"/data/* | grep -v '/SchemaVersion\.\(cpp\|h\):'; then
  echo "data: names a table"
  status=1
fi
[ $status -eq 0 ] && echo "layers: every include goes downward"
exit $status
