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
out=$(zorvane-cli git-setup) || fail "git-setup: exit status $?"
for key in filter.zorvane.process filter.zorvane.required diff.zorvane.textconv; do
  grep -q "$key" <<<"$out" || fail "git-setup does not say it set $key: $out"
done
[ "$(git config filter.zorvane.process)" = "zorvane-cli git-filter" ] || fail "git-setup: no process"
[ "$(git config filter.zorvane.required)" = "true" ] || fail "git-setup: not required"
[ "$(cat .gitattributes)" = "*.xml.php filter=zorvane diff=zorvane -text" ] ||
  fail "git-setup: .gitattributes holds $(cat .gitattributes)"
config_before=$(cat .git/config)
out=$(zorvane-cli git-setup) || fail "git-setup again: exit status $?"
[ "$out" = "設定済みです。何も変更していません。" ] || fail "git-setup again says: $out"
[ "$(cat .git/config)" = "$config_before" ] || fail "git-setup again changed .git/config"
[ "$(grep -c zorvane .gitattributes)" = 1 ] || fail "git-setup again: .gitattributes $(cat .gitattributes)"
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
[ "$(cat .gitattributes)" = $'*.png binary\n*.xml.php filter=zorvane diff=zorvane -text' ] ||
  fail "git-setup after a line without a line end: .gitattributes $(cat .gitattributes)"
# Outside a repository it touches nothing; --global is the user's.
(cd "$work" && zorvane-cli git-setup >/dev/null 2>err) && fail "git-setup outside a repository succeeded"
grep -q "zorvane-cli: .*--global" "$work/err" || fail "git-setup outside a repository says: $(cat "$work/err")"
[ -e "$HOME/.gitconfig" ] && grep -q zorvane "$HOME/.gitconfig" && fail "git-setup outside a repository wrote the user's configuration"
(cd "$work" && zorvane-cli git-setup --global >/dev/null) || fail "git-setup --global failed"
[ "$(git config --global filter.zorvane.process)" = "zorvane-cli git-filter" ] || fail "git-setup --global: no process"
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
else
  echo "pre-commit not installed: its hooks not tried"
fi

[ "$failures" -eq 0 ] && echo "git: every case passed"
exit $((failures > 0))
