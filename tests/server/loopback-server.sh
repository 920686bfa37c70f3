#!/usr/bin/env bash
# The library on a Firebird server: starts a server of this test's own on the
# loopback address (its own port, root, security database, lock and library
# folders), runs the demo's control file against it as "host/port:/folder/"
# twice at once, stops the server by its process id, and checks that both runs
# wrote byte for byte what a run on the embedded library (a copy, run at the
# same time) writes.
#
#   tests/server/loopback-server.sh BUILD_DIR
#
# Exit status 0: passed; 77: skipped (the reason is printed), where the server
# package is missing and cannot be installed or the server does not start;
# anything else: failed.
set -euo pipefail

build=$(cd "$1" && pwd)
source_root=$(cd "$(dirname "$0")/../.." && pwd)
skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  exit 1
}

for program in kestro kestro_makeconfig tests/kestro_golden; do
  [ -x "$build/$program" ] || fail "$build/$program is not built"
done

# The server program comes with the Debian package firebird3.0-server; install
# it when it is missing and this user may. Where the package manager starts the
# system's own server, that one is left alone: this test starts its own.
server=/usr/sbin/firebird
if [ ! -x "$server" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      -o DPkg::Lock::Timeout=120 firebird3.0-server >/dev/null 2>&1 ||
      skip "firebird3.0-server is not installed and apt-get could not install it"
  else
    skip "firebird3.0-server is not installed and this user cannot install it"
  fi
fi
[ -x "$server" ] || skip "no server program at $server"
security_sql=/usr/share/firebird/3.0/security.sql
[ -f "$security_sql" ] || skip "no $security_sql to make a security database from"
command -v isql-fb >/dev/null || skip "isql-fb (firebird3.0-utils) is not installed"
installed_root=
for dir in /usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/lib/aarch64-linux-gnu/firebird/3.0 /usr/lib/firebird/3.0; do
  if [ -f "$dir/plugins.conf" ]; then
    installed_root=$dir
    break
  fi
done
[ -n "$installed_root" ] || skip "the installed Firebird root folder is not found"

# Everything of this run lives in one folder, removed at the end; the server,
# when it was started, is stopped first.
work=$(mktemp -d "$build/loopback-server.XXXXXX")
server_pid=
security_pid=
embedded_pid=
# The server ends within a fraction of a second of SIGTERM as a rule, but now
# and then its shutdown waits out a timeout of its own (10 s): after 3 s it is
# killed, which loses nothing of this test.
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill -TERM "$server_pid" 2>/dev/null || true
  for _ in $(seq 30); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}
# A failed run keeps its folder (programs' output, server log) for a look.
cleanup() {
  local status=$?
  [ -z "$security_pid" ] || wait "$security_pid" 2>/dev/null || true
  [ -z "$embedded_pid" ] || wait "$embedded_pid" 2>/dev/null || true
  stop_server
  if [ "$status" = 0 ] || [ "$status" = 77 ]; then
    rm -rf "$work"
  else
    echo "(the run is kept in $work)"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$work/root" "$work/lock" "$work/tmp" "$work/library" "$work/program" "$work/embedded-library" \
  "$work/embedded-program" "$work/data-home/Kestro"

# The server's root: links to the installed one, a real copy of the character
# sets (the engine loads them from a real folder only), and a configuration of
# its own.
for entry in "$installed_root"/*; do
  name=$(basename "$entry")
  case $name in
    firebird.conf | databases.conf | intl | firebird.log) ;;
    *) ln -s "$entry" "$work/root/$name" ;;
  esac
done
cp -rL "$installed_root/intl" "$work/root/intl"

# A port nobody listens on (the server's own bind is the final check).
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

write_configuration() {
  {
    cat "$installed_root/firebird.conf"
    echo "RemoteServicePort = $1"
    echo "RemoteBindAddress = 127.0.0.1"
    echo "ServerMode = Super"
    echo "SecurityDatabase = $work/security3.fdb"
    echo "DatabaseAccess = Restrict $work"
    echo "ExternalFileAccess = Restrict $work/data-home/Kestro"
  } >"$work/root/firebird.conf"
  echo "security.db = $work/security3.fdb" >"$work/root/databases.conf"
}

# The server's engine and the tools that make its security database use this
# root and lock folder; the program's own runs do not.
fb_env=(FIREBIRD="$work/root" FIREBIRD_LOCK="$work/lock" FIREBIRD_TMP="$work/tmp")
port=$(free_port) || skip "no free port on 127.0.0.1"
write_configuration "$port"

# The security database, made as the package makes its own, with a password
# of this run for SYSDBA, in one session of isql-fb (each run of it starts an
# engine of its own, a second or more on a busy machine); made meanwhile the
# embedded run below goes on (it uses neither this root nor this lock folder),
# and waited for before the server starts.
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
(
  cd "$work"
  printf "create database '%s';\ninput '%s';\ncreate or alter user SYSDBA password '%s';\ncommit;\n" \
    "$work/security3.fdb" "$security_sql" "$password" | env "${fb_env[@]}" isql-fb -q -bail -user SYSDBA
) >"$work/security.log" 2>&1 &
security_pid=$!

# The programs, linked into folders of their own so that their settings file
# (beside the program) names this run's library: program/ for the runs through
# the server, embedded-program/ for the run on the embedded engine, which goes
# on at the same time on a copy of the library of its own (a server holds its
# database file for itself alone).
for program in kestro kestro_makeconfig; do
  for folder in program embedded-program; do
    ln "$build/$program" "$work/$folder/$program" 2>/dev/null || cp "$build/$program" "$work/$folder/$program"
  done
done
settings() {
  printf '[Database]\nPath=%s\nUser=SYSDBA\nPassword=%s\n' "$1" "$password" >"$work/${2:-program}/Kestro 4.0.ini"
}

# A copy of the sample library that kestro_makedb makes once per build (the
# golden cases' own), its shapefiles beside the program, where kestro reads
# them; then the demo's configurations, on the embedded engine while no server
# runs (the programs make their own engine root as usual).
sample=$("$build/tests/kestro_golden" --sample-library 2>"$work/sample.log") ||
  fail "the sample library: $(tail -n 5 "$work/sample.log")"
cp "$sample/Kestro40.fdb" "$work/library/"
cp -r "$sample/Shapefiles" "$work/program/Shapefiles"
cp -r "$sample/Shapefiles" "$work/embedded-program/Shapefiles"
settings "$work/library/"

# A copy of the examples per run: its own output folder, the data shared.
prepare_run() {
  local dir=$work/$1
  mkdir -p "$dir/output"
  cp "$source_root"/examples/*.ctl "$source_root"/examples/*.inc "$source_root/examples/odbc.ini" "$dir/"
  ln -s "$source_root/examples/data" "$dir/data"
  cp "$work"/configurations/output/* "$dir/output/"
}
# As scripts/demo: the health impact configurations (.cfg) first, then the APV
# configurations (descriptions with a section [APV], .apv), which read the
# functions of a .cfg file under output/; the configurations of one kind are
# made side by side.
mkdir -p "$work/configurations/output"
for kind in cfg apv; do
  makers=()
  descriptions=()
  for ini in "$source_root"/examples/configurations/*.ini; do
    if grep -qi '^\[APV\]' "$ini"; then this=apv; else this=cfg; fi
    [ "$this" = "$kind" ] || continue
    name=$(basename "$ini" .ini)
    (cd "$work/configurations" && "$work/program/kestro_makeconfig" "$ini" "output/$name.$kind" "$work/library/") \
      >"$work/makeconfig-$name.log" 2>&1 &
    makers+=("$!")
    descriptions+=("$ini")
  done
  for i in "${!makers[@]}"; do
    wait "${makers[$i]}" || fail "kestro_makeconfig ${descriptions[$i]}: $(tail -n 5 \
      "$work/makeconfig-$(basename "${descriptions[$i]}" .ini).log")"
  done
done

# run_demo NAME [PROGRAM_FOLDER]: the demo's control file in the run's folder;
# its status, what it printed and what it wrote are kept there. The runs write
# their bulk loads (the crosswalks they store) in this run's folder, which the
# server may read.
run_demo() {
  local dir=$work/$1
  (cd "$dir" && XDG_DATA_HOME="$work/data-home" ODBCINI="$dir/odbc.ini" "$work/${2:-program}/kestro" demo.ctl \
    >stdout 2>stderr && echo 0 >status || echo $? >status)
}
# The run on the embedded engine, on its copy of the library, meanwhile the
# server starts and the two runs through it go on.
cp "$work/library/Kestro40.fdb" "$work/embedded-library/"
settings "$work/embedded-library/" embedded-program
prepare_run embedded
run_demo embedded embedded-program &
embedded_pid=$!

wait "$security_pid" || skip "the security database could not be made: $(tail -n 3 "$work/security.log")"
security_pid=

# The server, in the foreground of its own process, on the loopback address
# only; a port taken meanwhile gives another try.
started=
for attempt in 1 2 3; do
  env "${fb_env[@]}" "$server" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      started=yes
      break
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$started" ] && break
  stop_server
  port=$(free_port) || break
  write_configuration "$port"
done
[ -n "$started" ] || skip "the server did not start: $(tail -n 3 "$work/server.log" 2>/dev/null)"

# Two runs at once through the server.
settings "127.0.0.1/$port:$work/library/"
prepare_run server1
prepare_run server2
run_demo server1 &
first=$!
run_demo server2 &
second=$!
wait "$first" "$second"
# The server is asked to stop now and given the time of the comparison below
# (stop_server waits for it after that).
kill -TERM "$server_pid" 2>/dev/null || true
wait "$embedded_pid" || true
embedded_pid=
[ "$(cat "$work/embedded/status")" = 0 ] || fail "the demo on the embedded library: $(tail -n 5 "$work/embedded/stdout")"

# The files carry the date and minute they were written ("Run Date", "Save
# Date"), text even inside the binary ones: a run that ends in another minute
# than the embedded one differs there alone. A file that is not the embedded
# run's byte for byte is compared again with the dates in both made all 0,
# which keeps their length. One perl process compares all of a run's files.
# same_files RUN: whether RUN/output holds the files embedded/output holds,
# each the same but for its dates; what differs is named.
same_files() {
  perl -e '
    use strict;
    use warnings;
    use File::Find;
    my ($expected, $written, $run) = @ARGV;
    sub files {
      my ($root) = @_;
      my %found;
      find({no_chdir => 1, wanted => sub { $found{substr($File::Find::name, length($root) + 1)} = 1 if -f }}, $root);
      return \%found;
    }
    sub content {
      open(my $in, "<:raw", $_[0]) or die "$_[0]: $!\n";
      local $/;
      return <$in>;
    }
    sub undated {
      my ($text) = @_;
      $text =~ s{\b\d{1,2}/\d{1,2}/\d{4}(?: \d{1,2}:\d{2}(?::\d{2})?(?: ?[AaPp][Mm])?)?|\b\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(?::\d{2})?}{$& =~ tr/0-9/0/r}ge;
      return $text;
    }
    my ($want, $got) = (files($expected), files($written));
    my @missing = grep { !$got->{$_} } sort keys %$want;
    my @extra = grep { !$want->{$_} } sort keys %$got;
    if (@missing || @extra) {
      print "FAILED: $run wrote other files than the embedded run: missing @missing; not written there @extra\n";
      exit 1;
    }
    my $status = 0;
    for my $file (sort keys %$want) {
      my ($a, $b) = (content("$expected/$file"), content("$written/$file"));
      next if $a eq $b;
      ($a, $b) = (undated($a), undated($b));
      next if $a eq $b;
      my $at = ($a ^ $b) =~ /[^\0]/ ? $-[0] : (length($a) < length($b) ? length($a) : length($b));
      print "FAILED: $run wrote $file otherwise than the embedded run (", length($b), " bytes instead of ",
        length($a), ", the first difference at byte $at)\n";
      $status = 1;
    }
    exit $status;
  ' "$work/embedded/output" "$work/$1/output" "$1"
}

status=0
for run in server1 server2; do
  if [ "$(cat "$work/$run/status")" != 0 ]; then
    echo "FAILED: the demo through the server ($run) ended with status $(cat "$work/$run/status"):"
    tail -n 5 "$work/$run/stdout" "$work/$run/stderr"
    status=1
    continue
  fi
  for stream in stdout stderr; do
    cmp -s "$work/embedded/$stream" "$work/$run/$stream" || {
      echo "FAILED: $run printed on $stream what the embedded run did not:"
      diff "$work/embedded/$stream" "$work/$run/$stream" | head -10
      status=1
    }
  done
  same_files "$run" || status=1
done
stop_server
[ "$status" = 0 ] && echo "PASSED: the demo through a server on 127.0.0.1:$port, twice at once, as on the embedded library"
exit "$status"
