#!/usr/bin/env bash
# zorvane-cli inside git: git-setup, the filter of a repository of 2,000
# files through add, commit, checkout, stash, switch, restore and a merge,
# diffs through the textconv, and the pre-commit hooks (when pre-commit is
# installed). Each git runs with a home and configuration of its own.
# Usage: git_test.sh ZORVANE_CLI SOURCE_DIR
set -uo pipefail
cli=$(realpath "$1")
source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The program as git-setup names it, found on the PATH.
mkdir -p "$work/bin" "$work/home"
ln -s "$cli" "$work/bin/zorvane-cli"
export PATH=$work/bin:$PATH HOME=$work/home GIT_CONFIG_NOSYSTEM=1 LC_ALL=C.UTF-8
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t \
  GIT_COMMITTER_EMAIL=t@example.com
git config --global init.defaultBranch main
git config --global advice.detachedHead false
git --version

bom=$'\xef\xbb\xbf'
# A decoded document as the filter checks it out, and its encoded form.
decoded() { printf '%s<a>\r\n<s id="%s"><![CDATA[日本語 %s & <b>]]></s>\r\n</a>\r\n' "$bom" "$1" "$1"; }
encoded() { printf '%s<a>\r\n<s id="%s"><![CDATA[&#x65E5;&#x672C;&#x8A9E; %s &amp; &lt;b&gt;]]></s>\r\n</a>\r\n' "$bom" "$1" "$1"; }

# is_clean WHAT: git status shows nothing changed.
is_clean() {
  local status
  status=$(git status --porcelain --untracked-files=no)
  [ -z "$status" ] || fail "$1: git status shows $status"
}

# same FILE EXPECTED_COMMAND WHAT: FILE holds what EXPECTED_COMMAND prints.
same() {
  cmp -s "$1" <(eval "$2") || fail "$3: $1 is not what '$2' prints"
}

cd "$work" && git init -q repo && cd repo || exit 1

# --- git-setup ---------------------------------------------------------------
line='*.xml.php filter=zorvane diff=zorvane-decoded -text whitespace=cr-at-eol'
out=$(zorvane-cli git-setup) || fail "git-setup: exit status $?"
for key in filter.zorvane.process filter.zorvane.required diff.zorvane-decoded.textconv \
  diff.zorvane-decoded.cachetextconv diff.zorvane.textconv; do
  grep -q "$key" <<<"$out" || fail "git-setup does not say it set $key: $out"
done
# Each command is the program's, behind a check that it is on the PATH.
for key_command in 'filter.zorvane.process:git-filter' 'filter.zorvane.clean:git-encode -' \
  'filter.zorvane.smudge:decode -' 'diff.zorvane.textconv:decode --stdout'; do
  value=$(git config "${key_command%%:*}")
  [[ "$value" == "command -v zorvane-cli "*"; exec zorvane-cli ${key_command#*:}" ]] ||
    fail "git-setup: ${key_command%%:*} = $value"
done
[ "$(git config filter.zorvane.required)" = "true" ] || fail "git-setup: not required"
# What the filter already decoded is shown as it is, by a program every git has.
[ "$(git config diff.zorvane-decoded.textconv)" = "cat" ] || fail "git-setup: the decoded textconv"
[ "$(cat .gitattributes)" = "$line" ] || fail "git-setup: .gitattributes holds $(cat .gitattributes)"
config_before=$(cat .git/config)
out=$(zorvane-cli git-setup) || fail "git-setup again: exit status $?"
[ "$out" = "設定済みです。何も変更していません。" ] || fail "git-setup again says: $out"
[ "$(cat .git/config)" = "$config_before" ] || fail "git-setup again changed .git/config"
# --remove undoes it, leaving other attributes and settings.
printf '*.png binary' >>.gitattributes
git config filter.zorvane.clean other
out=$(zorvane-cli git-setup --remove) || fail "git-setup --remove: exit status $?"
git config --get-regexp 'zorvane' && fail "git-setup --remove left settings"
grep -q '^\[filter "zorvane"\]' .git/config && fail "git-setup --remove left an empty section"
[ "$(cat .gitattributes)" = $'*.png binary' ] || fail "git-setup --remove: .gitattributes $(cat .gitattributes)"
out=$(zorvane-cli git-setup --remove)
[ "$out" = "Zorvane の git 設定はありません。何も変更していません。" ] || fail "git-setup --remove again says: $out"
out=$(zorvane-cli git-setup)
grep -q '^変更しました\|^設定しました' <<<"$out" || fail "git-setup after --remove says: $out"
[ "$(cat .gitattributes)" = $'*.png binary\n'"$line" ] ||
  fail "git-setup after a line without a line end: .gitattributes $(cat .gitattributes)"
# The line it finds is its own whatever the order of the attributes; one it
# wrote before, or the user's narrower one, is brought up to date where it
# stands, keeping its pattern and the user's other attributes.
# existing line | after git-setup | after git-setup --remove
while IFS='|' read -r before after removed; do
  printf '%s\n' "$before" >.gitattributes
  zorvane-cli git-setup >/dev/null || fail "git-setup over '$before'"
  [ "$(cat .gitattributes)" = "$after" ] || fail "git-setup over '$before' wrote: $(cat .gitattributes)"
  zorvane-cli git-setup --remove >/dev/null || fail "git-setup --remove of '$after'"
  [ "$(cat .gitattributes 2>/dev/null)" = "$removed" ] ||
    fail "git-setup --remove of '$after' left: $(cat .gitattributes 2>/dev/null)"
done <<'EOF_CASES'
*.xml.php whitespace=cr-at-eol -text diff=zorvane-decoded filter=zorvane|*.xml.php whitespace=cr-at-eol -text diff=zorvane-decoded filter=zorvane|
*.xml.php filter=zorvane diff=zorvane -text|*.xml.php filter=zorvane diff=zorvane-decoded -text whitespace=cr-at-eol|
lang/**/*.xml.php filter=zorvane diff=zorvane -text|lang/**/*.xml.php filter=zorvane diff=zorvane-decoded -text whitespace=cr-at-eol|
*.xml.php eol=crlf filter=zorvane|*.xml.php eol=crlf filter=zorvane diff=zorvane-decoded -text whitespace=cr-at-eol|*.xml.php eol=crlf
EOF_CASES
zorvane-cli git-setup >/dev/null
# Outside a repository it touches nothing; --global is the user's.
(cd "$work" && zorvane-cli git-setup >/dev/null 2>err) && fail "git-setup outside a repository succeeded"
grep -q "zorvane-cli: .*--global" "$work/err" || fail "git-setup outside a repository says: $(cat "$work/err")"
[ -e "$HOME/.gitconfig" ] && grep -q zorvane "$HOME/.gitconfig" && fail "git-setup outside a repository wrote the user's configuration"
(cd "$work" && zorvane-cli git-setup --global >/dev/null 2>"$work/err") || fail "git-setup --global failed"
[ -s "$work/err" ] && fail "git-setup --global outside a repository says: $(cat "$work/err")"
[[ "$(git config --global filter.zorvane.process)" == *"exec zorvane-cli git-filter" ]] || fail "git-setup --global: no process"
(cd "$work" && zorvane-cli git-setup --global --remove >/dev/null) || fail "git-setup --global --remove failed"
git config --global --get-regexp zorvane && fail "git-setup --global --remove left settings"

# --- 2,000 files through add, commit, delete and checkout ----------------------
mkdir -p lang
for i in $(seq 1 2000); do decoded "$i" >"lang/$i.xml.php"; done
git add . || fail "git add of 2,000 files"
git commit -qm files || fail "git commit of 2,000 files"
[ "$(git ls-files lang | wc -l)" = 2000 ] || fail "not 2,000 files committed"
# The stored blobs are the encoded form: ASCII after the byte-order mark.
git ls-tree -r --object-only HEAD lang | git cat-file --batch | tr -d '\357\273\277' |
  LC_ALL=C grep -q '[^[:print:][:space:]]' && fail "a stored blob holds non-ASCII bytes"
same <(git cat-file blob HEAD:lang/7.xml.php) "encoded 7" "stored blob"
rm -r lang
git checkout -- . || fail "git checkout of 2,000 files"
[ "$(ls lang | wc -l)" = 2000 ] || fail "not 2,000 files checked out"
for i in 1 1000 2000; do same "lang/$i.xml.php" "decoded $i" "checked out"; done
# The work tree is the decoded form, every file.
[ -z "$(grep -L '日本語' lang/*.xml.php)" ] || fail "a checked-out file is not decoded"
is_clean "after the checkout"

# --- diffs, and a file the filter refuses --------------------------------------
sed -i 's/日本語 5 /中国語 5 /' lang/5.xml.php
diff=$(git diff lang/5.xml.php)
grep -q '^-<s id="5"><!\[CDATA\[日本語 5 & <b>\]\]></s>' <<<"$diff" &&
  grep -q '^+<s id="5"><!\[CDATA\[中国語 5 & <b>\]\]></s>' <<<"$diff" ||
  fail "git diff does not show the decoded text: $diff"
git checkout -- lang/5.xml.php
printf '<a><![CDATA[\xff]]></a>\n' >lang/bad.xml.php
git add lang/bad.xml.php 2>"$work/err" && fail "git add of invalid UTF-8 succeeded"
grep -q "bad.xml.php" "$work/err" || fail "git add of invalid UTF-8 does not name the file: $(cat "$work/err")"
git ls-files --error-unmatch lang/bad.xml.php >/dev/null 2>&1 && fail "invalid UTF-8 was staged"
rm lang/bad.xml.php

# --- a translator's round trip --------------------------------------------------
for autocrlf in true false input; do
  git config core.autocrlf $autocrlf
  rm lang/1*.xml.php
  git checkout -- . || fail "checkout with core.autocrlf=$autocrlf"
  same lang/12.xml.php "decoded 12" "core.autocrlf=$autocrlf"
  is_clean "core.autocrlf=$autocrlf"
done
git config --unset core.autocrlf

decoded 3 | sed 's/日本語/한국어/' >lang/3.xml.php
git stash -q || fail "git stash"
same lang/3.xml.php "decoded 3" "after git stash"
is_clean "after git stash"
git stash pop -q || fail "git stash pop"
grep -q '한국어' lang/3.xml.php || fail "git stash pop lost the edit"
git restore lang/3.xml.php || fail "git restore"
same lang/3.xml.php "decoded 3" "after git restore"
is_clean "after git restore"

# A section over several lines, changed on two branches in its middle line.
section() { printf '%s<a><![CDATA[\r\n一行目\r\n%s\r\n三行目\r\n]]></a>\r\n' "$bom" "$1"; }
section 二行目 >lang/m.xml.php
git add lang/m.xml.php && git commit -qm base
git switch -q -c other || fail "git switch -c"
section 第二の行 >lang/m.xml.php
git commit -qam other
git switch -q main || fail "git switch back"
same lang/m.xml.php "section 二行目" "after git switch"
is_clean "after git switch"
section 2行目 >lang/m.xml.php
git commit -qam main
git merge -q other >/dev/null 2>&1 && fail "the merge had no conflict"
grep -q '^<<<<<<< ' lang/m.xml.php && grep -q '^2行目' lang/m.xml.php &&
  grep -q '^第二の行' lang/m.xml.php || fail "the conflict is not shown decoded: $(cat lang/m.xml.php)"
section 第二の行 >lang/m.xml.php
git add lang/m.xml.php && git commit -qm merged || fail "committing the resolved merge"
same <(git cat-file blob HEAD:lang/m.xml.php) "section 第二の行 | zorvane-cli encode -" "resolved merge"
is_clean "after the merge"

# A file stored in another form (no byte-order mark, LF) shows as modified
# until it is stored anew, as the README advises.
blob=$(printf '<a><![CDATA[&#x3042;]]></a>\n' | git hash-object -w --stdin --no-filters)
git update-index --add --cacheinfo "100644,$blob,lang/lf.xml.php"
git commit -qm lf
git checkout -- lang/lf.xml.php
[ "$(git status --porcelain --untracked-files=no)" = " M lang/lf.xml.php" ] ||
  fail "a file stored with LF: git status shows $(git status --porcelain)"
git add --renormalize . && git commit -qm renormalized || fail "git add --renormalize"
is_clean "after git add --renormalize"

# --- what is stored, whatever the work tree holds ------------------------------
# An encoded copy pasted over a decoded file (from the server, an old branch,
# a teammate without the filter) is stored as it is, not encoded again; so is
# one content pasted encoded into a decoded file.
encoded 20 >lang/20.xml.php
{ printf '%s<a>\r\n' "$bom"; printf '<s><![CDATA[&#x65E5;&#x672C;&#x8A9E; &amp;]]></s>\r\n'
  printf '<t><![CDATA[日本語 &]]></t>\r\n</a>\r\n'; } >lang/21.xml.php
git add lang/20.xml.php lang/21.xml.php
same <(git cat-file blob :lang/20.xml.php) "encoded 20" "a pasted encoded copy"
same <(git cat-file blob :lang/21.xml.php) \
  "printf '%s<a>\r\n<s><![CDATA[&#x65E5;&#x672C;&#x8A9E; &amp;]]></s>\r\n<t><![CDATA[&#x65E5;&#x672C;&#x8A9E; &amp;]]></t>\r\n</a>\r\n' \"$bom\"" \
  "a content pasted encoded"
[ -z "$(git diff --name-only)" ] || fail "after adding a pasted encoded copy: git diff shows $(git diff --name-only)"
git checkout -- lang/20.xml.php lang/21.xml.php
git commit -qm pasted

# Review shows what is stored: a double-encoded blob shows so in git show
# and git log -p, not decoded twice back to the old text.
double=$(encoded 22 | zorvane-cli encode - | git hash-object -w --stdin --no-filters)
git update-index --cacheinfo "100644,$double,lang/22.xml.php"
git commit -qm double
for command in "show HEAD" "log -p -1"; do
  git $command >"$work/out"
  grep -q '^+<s id="22"><!\[CDATA\[&#x65E5;&#x672C;&#x8A9E; 22 &amp; &lt;b&gt;\]\]></s>' "$work/out" ||
    fail "git $command hides the double-encoded blob: $(grep '^[-+]<s' "$work/out")"
done
# Its text is kept for the next look (cachetextconv).
git for-each-ref refs/notes/textconv | grep -q zorvane-decoded || fail "no textconv cache after git show"
# Such a blob checks out as the encoded text, which stored anew is right.
rm lang/22.xml.php && git checkout -- lang/22.xml.php
git add --renormalize lang/22.xml.php
same <(git cat-file blob :lang/22.xml.php) "encoded 22" "a double-encoded blob stored anew"
git commit -qm repaired
# CR LF is the files' line end, not trailing whitespace.
sed -i 's/日本語 8 /中国語 8 /' lang/8.xml.php
git diff --check >"$work/out" || fail "git diff --check flags CR LF: $(head -3 "$work/out")"
git checkout -- lang/8.xml.php
# The encoded form for deployment, whatever the configuration.
git -c filter.zorvane.process= -c filter.zorvane.smudge= -c filter.zorvane.required=false \
  archive HEAD lang/7.xml.php | tar -xOf - >"$work/out" || fail "git archive of the encoded form"
same "$work/out" "encoded 7" "git archive of the encoded form"

# Adopting the filter in a clone whose work tree holds the stored form:
# git-setup checks those files out again decoded, so that nothing is encoded
# twice; --remove checks them out encoded, and names a file it leaves decoded.
cd "$work" && git init -q upstream && cd upstream || exit 1
mkdir lang
for i in 1 2 3; do encoded "$i" >"lang/$i.xml.php"; done
printf '%s<a><![CDATA[plain]]></a>\r\n' "$bom" >lang/plain.xml.php
git add . && git commit -qm encoded
printf '%s\n' "*.xml.php filter=zorvane diff=zorvane -text" >.gitattributes
git add .gitattributes && git commit -qm attributes
cd "$work" && git clone -q upstream clone && cd clone || exit 1
stored=$(git rev-parse HEAD^{tree})
out=$(zorvane-cli git-setup) || fail "git-setup in a clone: exit status $?"
grep -q "3 個を decode した形でチェックアウトし直しました" <<<"$out" || fail "git-setup in a clone says: $out"
for i in 1 2 3; do same "lang/$i.xml.php" "decoded $i" "git-setup in a clone"; done
git commit -qam "commit -a" 2>/dev/null
[ "$(git rev-parse HEAD^{tree}:lang)" = "$(git rev-parse "$stored:lang")" ] ||
  fail "git commit -a after git-setup changed the stored files"
printf '追加\r\n' >>lang/2.xml.php
out=$(zorvane-cli git-setup --remove) || fail "git-setup --remove in a clone: exit status $?"
grep -q "1 個は decode した形のまま.*lang/2.xml.php" <<<"$out" || fail "git-setup --remove does not name the edited file: $out"
for i in 1 3; do same "lang/$i.xml.php" "encoded $i" "git-setup --remove in a clone"; done
git checkout -- lang/2.xml.php
git commit -qam "commit -a" 2>/dev/null
[ "$(git rev-parse HEAD^{tree}:lang)" = "$(git rev-parse "$stored:lang")" ] ||
  fail "git commit -a after git-setup --remove changed the stored files"

# Without a set-up, diff=zorvane alone decodes the stored form.
zorvane-cli git-setup --global >/dev/null
printf '*.xml.php diff=zorvane\n' >.gitattributes
encoded 30 >lang/1.xml.php
git commit -qam thirty
git show HEAD -- lang/1.xml.php | grep -q '^+<s id="30"><!\[CDATA\[日本語 30 & <b>' ||
  fail "diff=zorvane alone does not decode: $(git show HEAD -- lang/1.xml.php | grep '^[-+]<s')"
git checkout -q HEAD~1 && git checkout -q main

# A teammate whose configuration names the filter, without zorvane-cli on
# the PATH: every command that meets it says so, naming the PATH.
mkdir -p "$work/git-only"
ln -sf "$(command -v git)" "$work/git-only/git"
printf '*.xml.php filter=zorvane diff=zorvane-decoded -text\n' >.gitattributes
git add .gitattributes && git commit -qm filter
cd "$work" || exit 1
# before the command | the command
while IFS='|' read -r prepare command; do
  eval "$prepare"
  (PATH=$work/git-only:/usr/bin:/bin; export PATH; git $command) >/dev/null 2>"$work/err"
  grep -q "zorvane-cli: \*\.xml\.php を変換する zorvane-cli が PATH (.*git-only.*) にありません。Zorvane をインストールしてください" "$work/err" ||
    fail "git $command without zorvane-cli says: $(cat "$work/err")"
done <<'EOF_CASES'
rm -rf missing|clone -q upstream missing
touch clone/lang/1.xml.php|-C clone status
rm clone/lang/3.xml.php|-C clone checkout -- lang/3.xml.php
:|-C clone log -p -2 -- lang/1.xml.php
EOF_CASES
zorvane-cli git-setup --global --remove >/dev/null
cd "$work/repo" || exit 1

# --- pre-commit ----------------------------------------------------------------
if command -v pre-commit >/dev/null; then
  export PRE_COMMIT_HOME=$work/pre-commit
  cd "$work" && git init -q hooks && cd hooks || exit 1
  encoded 1 >enc.xml.php
  decoded 2 >dec.xml.php
  git add .
  pre-commit try-repo "$source_dir" zorvane-check --files enc.xml.php >out 2>&1 ||
    fail "pre-commit zorvane-check on an encoded file: $(cat out)"
  pre-commit try-repo "$source_dir" zorvane-check --files dec.xml.php >out 2>&1 &&
    fail "pre-commit zorvane-check on a decoded file passed"
  grep -q 'dec.xml.php:2: ' out || fail "pre-commit zorvane-check does not say where: $(cat out)"
  pre-commit try-repo "$source_dir" zorvane-encode --files dec.xml.php >out 2>&1 &&
    fail "pre-commit zorvane-encode passed though it changed a file"
  same dec.xml.php "encoded 2" "pre-commit zorvane-encode"
  # An encoded file, which zorvane-check passes, is left as it is.
  pre-commit try-repo "$source_dir" zorvane-encode --files enc.xml.php >out 2>&1 ||
    fail "pre-commit zorvane-encode on an encoded file: $(cat out)"
  same enc.xml.php "encoded 1" "pre-commit zorvane-encode on an encoded file"
else
  echo "pre-commit not installed: its hooks not tried"
fi

[ "$failures" -eq 0 ] && echo "git: every case passed"
exit $((failures > 0))
