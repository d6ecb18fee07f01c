#!/usr/bin/env bash
# The MSI under Wine, in a prefix of its own made afresh: its dialog tables
# whole, with ASCII texts; a double-click cancelled at the welcome step
# (nothing changed); install as a double-click starts it (the welcome step's
# Install, its progress dialog, then its end dialog, which waits for
# Finish); files, Start menu shortcut, Apps & features entry (with
# its size and folder), Explorer verbs, their COM classes and PATH; each verb's
# class created as Explorer creates it and handed 40 files in one Drop (one
# run, one "Done." box, by verb_server_tests.exe of BUILD); each
# verb's command line read from the registry and started five times at once,
# one file each, as Explorer starts it for five selected files (one run, one
# "Done." box, no process left), and three times a second apart (one box left
# to answer); the same MSI double-clicked again: its maintenance step's
# Remove, confirmed, leaves nothing; installed again with /qn (no dialog);
# a higher version installed over it (one
# entry, the new files); the older one refused; uninstall leaves nothing, and
# the PATH exactly as it was before the install.
# Run inside an X display (xvfb-run): the program makes windows.
# Usage: test-msi.sh DIST BUILD   (BUILD: the windows-release build folder)
set -euo pipefail
# A step that fails outside a check ends the script: it says which.
trap 'echo "${BASH_SOURCE[0]##*/}: line $LINENO failed: $BASH_COMMAND" >&2' ERR
dist=$(realpath "$1")
build=$(realpath "$2")
source_dir=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
msi=$dist/zorvane-$version-x64.msi
IFS=. read -r major minor patch <<<"$version"
newer_version=$major.$minor.$((patch + 1))
work=$(mktemp -d)
export WINEPREFIX=$build/msi-prefix WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}" >/dev/null 2>&1; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}
# Each `wine reg` is a Windows process of its own, half a second of
# processor time: a key's whole subtree is read at once and looked up here.
reg_tree() { wine reg query "$1" /s 2>/dev/null | tr -d '\r'; }
# reg_tree_value TREE KEY NAME: a value from reg_tree's output (empty NAME:
# the default value); keys compare without their root and case.
reg_tree_value() {
  KEY=$2 NAME=${3:-(Default)} awk '
    function rootless(k) { sub(/^[^\\]*\\/, "", k); return tolower(k) }
    BEGIN { key = rootless(ENVIRON["KEY"]); name = ENVIRON["NAME"] }
    /^[^ ]/ { here = rootless($0) == key; next }
    here && index($0, "    " name "    ") == 1 { sub(/^ *[^ ].*REG_[A-Z_]* */, ""); print; exit }
  ' <<<"$1"
}
reg_value() { reg_tree_value "$(wine reg query "$1" 2>/dev/null | tr -d '\r')" "$1" "$2"; }
uninstall_entries() {  # the Apps & features entries named Zorvane, one "version|publisher" each
  uninstall_entry_values DisplayVersion Publisher
}
uninstall_entry_values() {  # NAME...: those values of each entry named Zorvane, joined by "|"
  local root='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' tree key name line
  tree=$(reg_tree "$root")
  for key in $(grep -i '^HKEY.*Uninstall\\' <<<"$tree"); do
    [ "$(reg_tree_value "$tree" "$key" DisplayName)" = Zorvane ] || continue
    line=
    for name in "$@"; do line+="${line:+|}$(reg_tree_value "$tree" "$key" "$name")"; done
    echo "$line"
  done
}
system_path() { reg_value 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' PATH; }
shell_key='HKLM\Software\Classes\SystemFileAssociations\.php\shell'
install_dir=$WINEPREFIX/drive_c/Program\ Files/Zorvane
# Wine's drive Z: is the root of the file system.
windows_path() { local path=$1; printf 'Z:%s' "${path//\//\\}"; }
shortcuts() { find "$WINEPREFIX/drive_c" -iname 'Zorvane.lnk' 2>/dev/null; }
# Only this prefix's: the Windows tests may run Zorvane beside this script.
zorvane_processes() {
  local pid
  for pid in $(pgrep -fi 'zorvane(-cli)?\.exe'); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
  return 0
}

rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
"$source_dir/cmake/wine-prefix.sh" "$WINEPREFIX"
wineserver -p

path_before=$(system_path)

echo "== the dialog tables"
# Windows Installer refuses a package whose dialogs name a dialog or a
# control that is not there, and wixl writes texts in code page 1252 only:
# what Wine lets pass is checked here.
table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }
dialogs=$(table Dialog) controls=$(table Control) events=$(table ControlEvent)
named_controls=$( (cut -f1,2 <<<"$events"; table ControlCondition | cut -f1,2
                   table EventMapping | cut -f1,2
                   awk -F'\t' '{ for (i = 8; i <= 10; i++) if ($i != "") print $1 "\t" $i }' <<<"$dialogs"
                   awk -F'\t' '$11 != "" { print $1 "\t" $11 }' <<<"$controls") | sort -u)
check "every control an event, a condition, a dialog or a tab order names is there" \
  test -z "$(comm -23 <(echo "$named_controls") <(cut -f1,2 <<<"$controls" | sort -u))"
named_dialogs=$( ( (table InstallUISequence; table AdminUISequence) | cut -f1 |
                    grep -E 'Dlg$|Dialog$|^UserExit$|^FatalError$' || true
                  awk -F'\t' '$3 ~ /^(NewDialog|SpawnDialog)$/ { print $4 }' <<<"$events") | sort -u)
check "every dialog a sequence or an event names is there" \
  test -z "$(comm -23 <(echo "$named_dialogs") <(cut -f1 <<<"$dialogs" | sort -u))"
check "the dialogs' texts are ASCII" bash -c '! LC_ALL=C grep -q "[^ -~	]" <<<"$1"' _ "$dialogs$controls"
sequence=$(table InstallUISequence)
step() { awk -F'\t' -v action="$1" '$1 == action { print $3 }' <<<"$sequence"; }
for dialog in WelcomeDlg MaintenanceDlg; do
  check "$dialog comes after the launch conditions and before the costing" \
    test "$(step LaunchConditions)" -lt "$(step $dialog)" -a "$(step $dialog)" -lt "$(step CostInitialize)"
done

# msiexec without /q shows the package's dialogs: the welcome step, which
# waits for Install or Cancel; the progress dialog while it installs; then
# the end dialog, which stays until Finish is pressed. The installer's log
# tells when a dialog is up; its window is shown a moment later.
shown_setup_windows() { xdotool search --onlyvisible --name '^Zorvane Setup$' 2>/dev/null || true; }
# wait_for_dialog NAME LOG: until the log tells of the dialog and its window
# is shown, or msiexec has ended.
wait_for_dialog() {
  for _ in $(seq 600); do
    grep -aq "Action start .*: $1\\." "$2" 2>/dev/null && [ -n "$(shown_setup_windows)" ] && return 0
    kill -0 "$installer" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
# A step's window is replaced by the next step's, of the same title.
wait_for_next_window() {  # WINDOW
  local shown
  for _ in $(seq 100); do
    shown=$(shown_setup_windows)
    [ -n "$shown" ] && ! grep -qx "$1" <<<"$shown" && return 0
    sleep 0.2
  done
  return 1
}
press() {  # KEY: in the step shown
  local window
  window=$(shown_setup_windows | tail -1)
  [ -n "$window" ] && xdotool windowfocus --sync "$window" key "$1" 2>/dev/null
}
# ZORVANE_MSI_SHOTS=DIR keeps a picture of the steps shown (ImageMagick's import).
shoot() {  # NAME
  [ -n "${ZORVANE_MSI_SHOTS:-}" ] || return 0
  mkdir -p "$ZORVANE_MSI_SHOTS"
  sleep 1  # drawn
  import -window "$(shown_setup_windows | tail -1)" "$ZORVANE_MSI_SHOTS/$1.png"
}
# Finish is the end dialog's default button. The progress dialog's window,
# of the same title, may still be going away when it is pressed, so it is
# pressed in every shown window of that title until msiexec ends.
press_finish() {
  local window
  for window in $(shown_setup_windows); do
    xdotool windowfocus --sync "$window" key Return 2>/dev/null && return 0
  done
  return 1
}
finish_msiexec() {  # waits for msiexec, pressing Finish; its exit status in $status
  local finished=0
  for _ in $(seq 150); do
    kill -0 "$installer" 2>/dev/null || { finished=1; break; }
    press_finish || true
    sleep 0.2
  done
  [ "$finished" = 1 ] || kill "$installer" 2>/dev/null
  status=0
  wait "$installer" || status=$?
}
# msiexec /i as a double-click starts it, logging into LOG.
double_click() {  # MSI LOG
  wine msiexec /i "$1" /l*v "$(windows_path "$2")" >/dev/null 2>&1 & installer=$!
}
# What an uninstall leaves: nothing, and the PATH as before the install.
check_removed() {  # HOW
  check "$1: no program folder" test ! -e "$install_dir"
  check "$1: no shortcut" test -z "$(shortcuts)"
  check "$1: no Apps & features entry" test -z "$(uninstall_entries)"
  check "$1: no verb keys" bash -c "! wine reg query '$shell_key\\Zorvane.Encode' && ! wine reg query '$shell_key\\Zorvane.Decode'"
  check "$1: no verb classes" bash -c "! wine reg query 'HKLM\\Software\\Classes\\CLSID\\{4082D4D0-03BC-4B3F-AF95-8AE8F188BDE2}' &&
                                      ! wine reg query 'HKLM\\Software\\Classes\\CLSID\\{A50646AB-7B38-4F15-B486-5CF123C40A98}'"
  check "$1: no HKLM\\Software\\Zorvane" bash -c "! wine reg query 'HKLM\\Software\\Zorvane'"
  local path_after
  path_after=$(system_path)
  check "$1: PATH as before the install (before: $path_before; after: $path_after)" \
    test "$path_after" = "$path_before"
}

echo "== a double-click, then Cancel at the welcome step"
log=$work/cancel.log
double_click "$msi" "$log"
check "the welcome step is shown" wait_for_dialog WelcomeDlg "$log"
check "the installer waits at the welcome step" kill -0 "$installer"
shoot welcome
press Escape
check "Cancel: the cancelled-setup dialog is shown" wait_for_dialog UserExit "$log"
finish_msiexec
check "Finish ends msiexec /i with 1602 (cancelled by the user)" test "$status" = $((1602 % 256))
check "nothing was changed: no program folder" test ! -e "$install_dir"
check "nothing was changed: no Apps & features entry" test -z "$(uninstall_entries)"

echo "== install $msi as a double-click starts it"
log=$work/msiexec.log
double_click "$msi" "$log"
check "the welcome step is shown" wait_for_dialog WelcomeDlg "$log"
press Return
check "Install: the end dialog is shown" wait_for_dialog ExitDialog "$log"
check "the progress dialog was shown" grep -aq 'Action start .*: ProgressDlg\.' "$log"
check "the installer waits for the end dialog's Finish" kill -0 "$installer"
finish_msiexec
check "Finish ends msiexec /i with exit status 0" test "$status" = 0
for f in zorvane.exe zorvane-cli.exe README.txt LICENSE.txt; do
  check "installed $f" test -f "$install_dir/$f"
done
readme=$install_dir/README.txt
check "README.txt: UTF-8 with a BOM" cmp -s <(head -c 3 "$readme") <(printf '\xef\xbb\xbf')
check "README.txt: CR LF line ends only" test "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")"
first_line() { grep -n "$1" "$readme" | head -1 | cut -d: -f1; }
check "README.txt: Japanese first, then English" test "$(first_line 'インストール')" -lt "$(first_line 'Installing')"
check "installed zorvane-cli.exe --version says $version" \
  bash -c "wine '$install_dir/zorvane-cli.exe' --version | tr -d '\r' | grep -qx '$version'"
check "one Start menu shortcut Zorvane.lnk" test "$(shortcuts | wc -l)" = 1
entries=$(uninstall_entries)
check "one Apps & features entry, $version by Zorvane developers" test "$entries" = "$version|Zorvane developers"
size_and_folder=$(uninstall_entry_values EstimatedSize InstallLocation)
size=${size_and_folder%%|*} folder=${size_and_folder#*|}
check "the entry's size is not 0 ($((size)) KiB)" bash -c '(( $1 > 0 ))' _ "$size"
check "the entry's folder is the install folder ($folder)" \
  test "$folder" = 'C:\Program Files\Zorvane\'
# Apps & features shows the product's icon (ARPPRODUCTICON), which Windows
# Installer keeps as the product's ProductIcon.
product_icon=$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' |
                 sed -n 's/^ *ProductIcon *REG_SZ *//p' | grep -i 'zorvane.ico$' | head -1)
check "the entry's icon, $product_icon, is there" test -f "$(winepath -u "${product_icon:-none}" 2>/dev/null)"
check "PATH holds the program folder" bash -c "[[ '$(system_path)' == *'C:\\Program Files\\Zorvane\\'* ]]"
verbs=$(reg_tree "$shell_key")
for verb in Encode Decode; do
  key="$shell_key\\Zorvane.$verb"
  lower=$(tr 'A-Z' 'a-z' <<<"$verb")
  id=$([ $verb = Encode ] && echo 201 || echo 202)
  check "$verb verb: AppliesTo *.xml.php" \
    test "$(reg_tree_value "$verbs" "$key" AppliesTo)" = 'System.FileName:"*.xml.php"'
  check "$verb verb: MUIVerb names the caption resource" \
    test "$(reg_tree_value "$verbs" "$key" MUIVerb)" = "@C:\\Program Files\\Zorvane\\zorvane.exe,-$id"
  check "$verb verb: icon" \
    test "$(reg_tree_value "$verbs" "$key" Icon)" = '"C:\Program Files\Zorvane\zorvane.exe",0'
  check "$verb verb: command" test "$(reg_tree_value "$verbs" "$key\\command" '')" = \
    "\"C:\\Program Files\\Zorvane\\zorvane.exe\" --$lower \"%1\""
  # The selection goes whole to the verb's class, served by zorvane.exe.
  class=$([ $verb = Encode ] && echo '{4082D4D0-03BC-4B3F-AF95-8AE8F188BDE2}' ||
            echo '{A50646AB-7B38-4F15-B486-5CF123C40A98}')
  check "$verb verb: any number of items" test "$(reg_tree_value "$verbs" "$key" MultiSelectModel)" = Player
  check "$verb verb: DropTarget $class" test "$(reg_tree_value "$verbs" "$key\\DropTarget" CLSID)" = "$class"
  check "$verb verb: its class served by zorvane.exe" \
    test "$(reg_value "HKLM\\Software\\Classes\\CLSID\\$class\\LocalServer32" '')" = \
    '"C:\Program Files\Zorvane\zorvane.exe"'
done

echo "== each verb started five times at once, as Explorer starts it for five files"
mkdir -p "$work/files"
for verb in Decode Encode; do
  command_line=$(reg_tree_value "$verbs" "$shell_key\\Zorvane.$verb\\command" '')
  log=$work/$verb-boxes.log
  export ZORVANE_TEST_BOX_LOG
  ZORVANE_TEST_BOX_LOG=$(windows_path "$log")
  lines=()
  for i in 1 2 3 4 5; do
    file=$work/files/$verb-$i.xml.php
    if [ $verb = Decode ]; then content="&#x3042;$i&amp;"; else content="あ$i&"; fi
    printf '<r><![CDATA[%s]]></r>\n' "$content" >"$file"
    lines+=("${command_line//%1/$(windows_path "$file")}")
  done
  # All five started together, as Explorer does.
  pids=()
  for line in "${lines[@]}"; do
    # The verb's command line, %1 replaced, split as CreateProcess would.
    eval "argv=($line)"
    wine "${argv[@]}" & pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
  unset ZORVANE_TEST_BOX_LOG
  check "$verb: every process exits 0" test "$status" = 0
  boxes=$(cat "$log" 2>/dev/null || true)
  check "$verb: exactly one box, Done. (seen: ${boxes//$'\n'/ / })" test "$boxes" = "Done."
  for i in 1 2 3 4 5; do
    if [ $verb = Decode ]; then expected="あ$i&"; else expected="&#x3042;$i&amp;"; fi
    check "$verb: file $i rewritten" bash -c \
      "[ \"\$(cat '$work/files/$verb-$i.xml.php')\" = \$'\xef\xbb\xbf<r><![CDATA[$expected]]></r>\r' ]"
  done
  sleep 1
  check "$verb: no Zorvane process left" test -z "$(zorvane_processes)"
done

echo "== one verb started three times, a second apart, as a slower caller starts it"
# Each box is held open for 8 s, as a person reads it: a file that comes
# while the "Done." box is shown takes that box away (logged "withdrawn") and
# joins the run, so one box is left to answer.
command_line=$(reg_tree_value "$verbs" "$shell_key\\Zorvane.Encode\\command" '')
log=$work/apart-boxes.log
pids=()
for i in 1 2 3; do
  file=$work/files/apart-$i.xml.php
  printf '<r><![CDATA[う%d]]></r>\n' "$i" >"$file"
  eval "argv=(${command_line//%1/$(windows_path "$file")})"
  ZORVANE_TEST_BOX_LOG=$(windows_path "$log") ZORVANE_TEST_BOX_HOLD_MS=8000 wine "${argv[@]}" &
  pids+=($!)
  [ $i = 3 ] || sleep 1
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
check "apart: every process exits 0" test "$status" = 0
answered=$(grep -v $'\twithdrawn$' "$log" 2>/dev/null || true)
check "apart: one box left to answer, Done. (seen: $(tr '\n\t' '/ ' <"$log" 2>/dev/null))" \
  test "$answered" = "Done."
for i in 1 2 3; do
  check "apart: file $i rewritten" bash -c \
    "[ \"\$(cat '$work/files/apart-$i.xml.php')\" = \$'\xef\xbb\xbf<r><![CDATA[&#x3046;$i]]></r>\r' ]"
done

echo "== the verbs' classes as Explorer uses them: 40 files dropped at once"
check "one Drop of 40 files is one run with one Done. box, for each verb" \
  env ZORVANE_TEST_INSTALLED_VERBS=1 wine "$build/bin/verb_server_tests.exe"
sleep 1
check "no Zorvane process left" test -z "$(zorvane_processes)"

echo "== the same MSI double-clicked again: its maintenance step removes it"
log=$work/remove.log
double_click "$msi" "$log"
check "the maintenance step is shown" wait_for_dialog MaintenanceDlg "$log"
check "the welcome step is not" bash -c "! grep -aq 'Action start .*: WelcomeDlg\.' '$log'"
shoot remove
window=$(shown_setup_windows | tail -1)
press Return
check "Remove asks for a confirmation" wait_for_next_window "$window"
check "nothing is removed before it" test -f "$install_dir/zorvane.exe"
shoot remove-confirm
press Return
check "Remove: the end dialog is shown" wait_for_dialog ExitDialog "$log"
finish_msiexec
check "Finish ends msiexec with exit status 0" test "$status" = 0
check_removed "removed by the maintenance step"

echo "== installed again, silently"
log=$work/silent.log
check "msiexec /i /qn exits 0" wine msiexec /i "$msi" /qn /l*v "$(windows_path "$log")"
check "msiexec /i /qn shows no dialog" bash -c "! grep -aq 'Action start .*: [A-Za-z]*\(Dlg\|Dialog\)\.' '$log'"
check "installed zorvane.exe" test -f "$install_dir/zorvane.exe"

echo "== upgrade to $newer_version"
cmake -DVERSION="$newer_version" -DSOURCE_DIR="$source_dir" -DPROGRAMS="$build/bin" \
  -DWORK_DIR="$work/msi" -DOUTPUT="$work/zorvane-$newer_version-x64.msi" \
  -P "$source_dir/packaging/windows/make-msi.cmake" >/dev/null
check "msiexec /i of $newer_version exits 0" wine msiexec /i "$work/zorvane-$newer_version-x64.msi" /qn
entries=$(uninstall_entries)
check "one entry, now $newer_version" test "$entries" = "$newer_version|Zorvane developers"
check "the new README.txt" grep -q "Zorvane $newer_version" "$install_dir/README.txt"
check "still one shortcut" test "$(shortcuts | wc -l)" = 1
check "PATH holds the folder once" test "$(system_path | grep -o 'Program Files\\Zorvane' | wc -l)" = 1

echo "== downgrade to $version"
check "msiexec /i of the older $version is refused" bash -c "! wine msiexec /i '$msi' /qn"
entries=$(uninstall_entries)
check "still one entry, $newer_version" test "$entries" = "$newer_version|Zorvane developers"

echo "== uninstall"
check "msiexec /x exits 0" wine msiexec /x "$work/zorvane-$newer_version-x64.msi" /qn
check_removed "uninstalled"

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all MSI checks passed"
