#!/usr/bin/env bash
# The local event server, as a club's would be, on loopback only: MariaDB with
# the event database, OpenSSH for the server account (password on one port,
# keyboard-interactive only on another, and a third hardened as security
# guides recommend), the spot scripts in the account's home and the chat page. Used by the tests and the demo.
#
#   event-server.sh start      start what is not running, reload the database,
#                              write server.env and the program's settings file
#                              (under the state directory, never the user's)
#   event-server.sh stop       stop everything this script started
#   event-server.sh status     tell what runs (exit 0 only when everything start
#                              starts does)
#   event-server.sh reset-db   reload schema and demo data (and the tests' copy of
#                              them), on every server of ours that runs
#   event-server.sh start-statement-server
#                              also start a MariaDB that writes a statement-format
#                              binary log, with the event database: only the tests
#                              of what the program says of such a server use it
#
# Everything lives under $VELMORA_SERVER_DIR (default /var/tmp/velmora-server).
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STATE=${VELMORA_SERVER_DIR:-/var/tmp/velmora-server}

ADDRESS=127.0.0.1
DB_PORT=3306
SSH_PORT=62500
SSH_KBD_PORT=62501
SSH_HARDENED_PORT=62502
CHAT_PORT=9191
ACCOUNT=kalvor
ACCOUNT_HOME=/home/kalvor
DATABASE=sembrol2
# The demo state as loaded, from which tests restore their database's rows
# between cases (reset-db.sql) instead of reloading the whole schema. Each test
# program has a database of its own, named ${DATABASE}_t_<program>, so that
# programs can run at once.
SEED_DATABASE=${DATABASE}_seed
TEST_DATABASES=${DATABASE}\\_t\\_%
SPOT_SCRIPTS=(velmora2dxs velmora2dxspass velmora2ccc)
SPOT_LOG=$ACCOUNT_HOME/spots.log

SCHEMA=$REPO/src/db/schema.sql
DEMO_DATA=$REPO/scripts/demo-data.sql

RUN_DIR=$STATE/run
LOG_DIR=$STATE/logs
PASSWORD_FILE=$STATE/password
ENV_FILE=$STATE/server.env
RESET_SQL=$STATE/reset-db.sql
REBUILD_SQL=$STATE/rebuild-db.sql

DB_DIR=$STATE/mariadb # owned by the mysql user
DB_DATA=$DB_DIR/data
DB_SOCKET=$DB_DIR/mysqld.sock
DB_PIDFILE=$DB_DIR/mysqld.pid
DB_CNF=$STATE/mariadb.cnf
DB_LOG=$LOG_DIR/mariadb.log
DB_EXTRA=""
# A second MariaDB, as a server that writes a statement-format binary log: a
# set-up that refuses the program's claims and releases, for the tests of
# what the program then tells. Started apart (start-statement-server), never
# for the demo.
STATEMENT_DB_PORT=3316

SSH_DIR=$STATE/ssh
HOSTKEY=$SSH_DIR/hostkey
SSHD_CNF=$SSH_DIR/sshd.conf
SSHD_KBD_CNF=$SSH_DIR/sshd-kbd.conf
SSHD_HARDENED_CNF=$SSH_DIR/sshd-hardened.conf
SSHD_PIDFILE=$RUN_DIR/sshd.pid
SSHD_KBD_PIDFILE=$RUN_DIR/sshd-kbd.pid
SSHD_HARDENED_PIDFILE=$RUN_DIR/sshd-hardened.pid
SSHD_LOG=$LOG_DIR/sshd.log
SSHD_KBD_LOG=$LOG_DIR/sshd-kbd.log
SSHD_HARDENED_LOG=$LOG_DIR/sshd-hardened.log

CHAT_SERVICE=$REPO/scripts/server/chat-service.py
CHAT_PIDFILE=$RUN_DIR/chat.pid
CHAT_LOG=$STATE/chat.log
CHAT_SERVICE_LOG=$LOG_DIR/chat-service.log

# The program's settings for this server, under the state directory: a user's
# own settings file is never written. Run the program with XDG_CONFIG_HOME set
# to this directory to use them.
CONFIG_HOME=$STATE/xdg-config
SETTINGS_FILE=$CONFIG_HOME/Velmora/Velmora.conf

die() {
  echo "event-server: $*" >&2
  exit 1
}

note() {
  echo "event-server: $*"
}

# --- processes ---------------------------------------------------------------

# Prints the pid recorded in a pid file when that process is alive and is ours:
# its command line names our own file (marker), so a reused pid is not mistaken.
live_pid() {
  local pidfile=$1 marker=$2 pid cmdline
  [[ -s $pidfile ]] || return 1
  pid=$(<"$pidfile")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
  [[ $cmdline == *"$marker"* ]] || return 1
  echo "$pid"
}

# A zombie counts as gone: our daemons outlive the shell that started them,
# and whoever inherits them may be slow to reap them.
alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

# Stops the process of a pid file, waiting up to $3 seconds before SIGKILL.
stop_process() {
  local pidfile=$1 marker=$2 patience=${3:-10} pid i
  if pid=$(live_pid "$pidfile" "$marker"); then
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < patience * 20; i++)); do
      alive "$pid" || break
      sleep 0.05
    done
    if alive "$pid"; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$pidfile"
}

# Waits up to $2 seconds for a command to succeed.
wait_for() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 20; i++)); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

listening() {
  [[ -n $(ss -Hltn "sport = :$1") ]]
}

listener_pids() {
  ss -Hltnp "sport = :$1" | grep -o 'pid=[0-9]*' | cut -d= -f2 | sort -u
}

stop_distro_service() {
  local name=$1
  note "stopping the system's $name service, which holds a port of ours"
  if [[ -d /run/systemd/system ]]; then
    systemctl stop "$name" >/dev/null 2>&1 || true
  elif [[ -x /etc/init.d/$name ]]; then
    "/etc/init.d/$name" stop >/dev/null 2>&1 || true
  fi
}

# Makes sure nobody else listens on a port we are about to use: the
# distribution's own MariaDB or sshd are stopped, anything else is an error.
claim_port() {
  local port=$1 what=$2 pid comm stopped=0
  listening "$port" || return 0
  for pid in $(listener_pids "$port"); do
    comm=$(cat "/proc/$pid/comm" 2>/dev/null || true)
    case $comm in
      mariadbd | mysqld)
        if [[ -s /run/mysqld/mysqld.pid && $(</run/mysqld/mysqld.pid) == "$pid" ]]; then
          stop_distro_service mariadb
          stopped=1
        fi
        ;;
      sshd)
        if [[ -s /run/sshd.pid && $(</run/sshd.pid) == "$pid" ]]; then
          stop_distro_service ssh
          stopped=1
        fi
        ;;
    esac
  done
  if ((stopped)); then
    wait_for 15 bash -c "[[ -z \$(ss -Hltn 'sport = :$port') ]]" || true
  fi
  if listening "$port"; then
    die "port $port (for $what) is taken by another program: $(ss -Hltnp "sport = :$port" | tr -s ' ' | head -n 3)
stop it, or stop the event server that uses another VELMORA_SERVER_DIR, and try again"
  fi
}

# Writes stdin to a file only when its content differs, so that the file's
# modification time tells whether a running daemon has to be restarted.
write_if_changed() {
  local path=$1 mode=$2 tmp
  tmp=$(mktemp "$path.XXXXXX")
  cat >"$tmp"
  chmod "$mode" "$tmp"
  if cmp -s "$tmp" "$path"; then
    rm -f "$tmp"
  else
    mv -f "$tmp" "$path"
  fi
}

# --- state folder and password -------------------------------------------------

prepare_state() {
  mkdir -p "$STATE" "$RUN_DIR" "$LOG_DIR" "$SSH_DIR"
  chmod 755 "$STATE"
  chmod 700 "$RUN_DIR" "$SSH_DIR"
  chmod 755 "$LOG_DIR"
  if [[ ! -s $PASSWORD_FILE ]]; then
    (
      umask 077
      /usr/bin/python3 -c 'import secrets, string
alphabet = string.ascii_letters + string.digits
print("".join(secrets.choice(alphabet) for _ in range(20)))' >"$PASSWORD_FILE"
    )
  fi
  chmod 600 "$PASSWORD_FILE"
}

read_password() {
  PASSWORD=$(<"$PASSWORD_FILE")
  # It goes into SQL text, chpasswd and INI files unquoted: keep it plain.
  [[ $PASSWORD =~ ^[A-Za-z0-9]{8,}$ ]] ||
    die "$PASSWORD_FILE must hold letters and digits only (delete it to get a new one)"
}

# --- MariaDB -----------------------------------------------------------------------

write_db_config() {
  write_if_changed "$DB_CNF" 644 <<EOF
[mysqld]
user = mysql
datadir = $DB_DATA
socket = $DB_SOCKET
pid-file = $DB_PIDFILE
log-error = $DB_LOG
bind-address = $ADDRESS
port = $DB_PORT
skip-name-resolve
character-set-server = utf8mb4
collation-server = utf8mb4_unicode_ci
# As README asks of a club's server: what it refuses as a connection opens,
# before the program's session asks for Spanish, is Spanish too.
lc_messages = es_ES
# A test server: durability traded for fast reloads of the database.
innodb_flush_log_at_trx_commit = 0
innodb_doublewrite = 0
innodb_flush_method = nosync
innodb_buffer_pool_size = 128M
max_connections = 200
$DB_EXTRA
[client]
socket = $DB_SOCKET
default-character-set = utf8mb4
EOF
}

db_client() {
  mariadb --defaults-file="$DB_CNF" --user=root --batch "$@"
}

db_alive() {
  [[ -S $DB_SOCKET ]] && db_client --execute='SELECT 1' >/dev/null 2>&1
}

start_db() {
  local pid
  write_db_config
  if pid=$(live_pid "$DB_PIDFILE" "$DB_CNF"); then
    if [[ $DB_CNF -nt $DB_PIDFILE ]]; then
      note "MariaDB settings changed: restarting it"
      stop_db
    else
      wait_for 30 db_alive || die "MariaDB (pid $pid) does not answer; see $DB_LOG"
      return 0
    fi
  fi
  claim_port "$DB_PORT" MariaDB

  mkdir -p "$DB_DIR"
  chown mysql:mysql "$DB_DIR"
  chmod 750 "$DB_DIR"
  touch "$DB_LOG"
  chown mysql:mysql "$DB_LOG"
  if launch_db; then return 0; fi
  # Its content is reloaded at every start anyway: a data folder that the
  # server cannot open (say, after the machine went down) is made anew.
  note "MariaDB did not start on its data folder: creating it anew"
  rm -rf "$DB_DATA"
  launch_db || {
    tail -n 20 "$DB_LOG" >&2 || true
    die "MariaDB did not start; see $DB_LOG"
  }
}

# Starts mariadbd on the data folder (made first when missing) and waits until
# it answers; fails as soon as the server process is gone.
launch_db() {
  local pid i
  if [[ ! -d $DB_DATA/mysql ]]; then
    rm -rf "$DB_DATA"
    note "creating the MariaDB data folder"
    mariadb-install-db --defaults-file="$DB_CNF" --user=mysql --skip-test-db \
      --auth-root-authentication-method=socket >>"$DB_LOG" 2>&1 || return 1
  fi
  rm -f "$DB_PIDFILE"
  setsid /usr/sbin/mariadbd --defaults-file="$DB_CNF" </dev/null >>"$DB_LOG" 2>&1 9>&- &
  pid=$!
  for ((i = 0; i < 1200; i++)); do
    if db_alive && [[ -s $DB_PIDFILE ]]; then return 0; fi
    alive "$pid" || return 1
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  return 1
}

stop_db() {
  stop_process "$DB_PIDFILE" "$DB_CNF" 60
}

db_running() {
  live_pid "$DB_PIDFILE" "$DB_CNF" >/dev/null
}

db_status_line() {
  status_line "$1" "$DB_PIDFILE" "$DB_CNF" "$DB_PORT"
}

# Runs a command of this section on the statement-format server instead.
statement_db() {
  (
    DB_DIR=$STATE/mariadb-statement
    DB_DATA=$DB_DIR/data
    DB_SOCKET=$DB_DIR/mysqld.sock
    DB_PIDFILE=$DB_DIR/mysqld.pid
    DB_CNF=$STATE/mariadb-statement.cnf
    DB_LOG=$LOG_DIR/mariadb-statement.log
    DB_PORT=$STATEMENT_DB_PORT
    DB_EXTRA="innodb_buffer_pool_size = 16M
log_bin = $DB_DIR/binlog
binlog_format = STATEMENT
"
    "$@"
  )
}

# The event database and the tests' seed of it, as start loads them.
db_load() {
  { db_accounts_sql; db_reload_sql "$SEED_DATABASE" "$DATABASE"; } | db_client ||
    die "loading the event database into MariaDB failed; see the lines above"
}

# The event database alone, without the tests' seed.
statement_db_load() {
  { db_accounts_sql; db_reload_sql "$DATABASE"; } | db_client ||
    die "loading the event database into the statement-format MariaDB failed; see the lines above"
}

# The server account's database logins; the password travels on stdin only.
# On the event database, the rights README asks a club's server for, no more;
# the tests' own databases, which they also reshape, get all.
db_accounts_sql() {
  local host
  for host in 127.0.0.1 localhost; do
    cat <<EOF
CREATE USER IF NOT EXISTS '$ACCOUNT'@'$host' IDENTIFIED BY '$PASSWORD';
ALTER USER '$ACCOUNT'@'$host' IDENTIFIED BY '$PASSWORD';
REVOKE ALL PRIVILEGES, GRANT OPTION FROM '$ACCOUNT'@'$host';
GRANT SELECT, INSERT, UPDATE, DELETE ON \`$DATABASE\`.* TO '$ACCOUNT'@'$host';
GRANT ALL PRIVILEGES ON \`$TEST_DATABASES\`.* TO '$ACCOUNT'@'$host';
EOF
  done
  echo "DROP USER IF EXISTS ''@'localhost';"
}

# Schema and demo rows, in each database named.
db_reload_sql() {
  local db
  for db in "$@"; do
    cat <<EOF
DROP DATABASE IF EXISTS \`$db\`;
CREATE DATABASE \`$db\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE \`$db\`;
EOF
    cat "$SCHEMA" "$DEMO_DATA"
  done
}

# What the tests run as root between cases, with @DB@ replaced by their
# database. reset-db.sql makes the database from the seed when it is missing;
# when it has the seed's tables, columns, keys and no triggers or views, every
# table's rows are put back from the seed; otherwise it fails, and the caller
# runs rebuild-db.sql, which makes the database anew from the seed.
write_reset_sql() {
  local tables autoincrement t
  tables=$(db_client --skip-column-names --execute="SELECT TABLE_NAME FROM information_schema.TABLES
    WHERE TABLE_SCHEMA = '$SEED_DATABASE' ORDER BY TABLE_NAME") || die "reading the seed's tables failed"
  autoincrement=$(db_client --skip-column-names --execute="SELECT TABLE_NAME FROM information_schema.COLUMNS
    WHERE TABLE_SCHEMA = '$SEED_DATABASE' AND EXTRA LIKE '%auto_increment%'") ||
    die "reading the seed's tables failed"
  local create="CREATE DATABASE IF NOT EXISTS \`@DB@\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE \`@DB@\`;"
  {
    echo "$create"
    for t in $tables; do
      printf 'CREATE TABLE IF NOT EXISTS `%s` LIKE `%s`.`%s`;\n' "$t" "$SEED_DATABASE" "$t"
    done
    cat <<EOF
DELIMITER //
BEGIN NOT ATOMIC
  IF (SELECT COUNT(*) FROM (
        SELECT 1 FROM information_schema.COLUMNS
        WHERE TABLE_SCHEMA IN ('@DB@', '$SEED_DATABASE')
        GROUP BY TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_TYPE, IS_NULLABLE,
                 COLUMN_DEFAULT, COLLATION_NAME, COLUMN_KEY, EXTRA
        HAVING COUNT(*) <> 2) AS c)
     + (SELECT COUNT(*) FROM (
        SELECT 1 FROM information_schema.STATISTICS
        WHERE TABLE_SCHEMA IN ('@DB@', '$SEED_DATABASE')
        GROUP BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, NON_UNIQUE
        HAVING COUNT(*) <> 2) AS i)
     + (SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '@DB@')
     + (SELECT COUNT(*) FROM information_schema.TABLES
        WHERE TABLE_SCHEMA = '@DB@' AND TABLE_TYPE <> 'BASE TABLE') > 0 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the database differs from the seed';
  END IF;
END//
DELIMITER ;
START TRANSACTION;
EOF
    for t in $tables; do
      printf 'DELETE FROM `%s`;\nINSERT INTO `%s` SELECT * FROM `%s`.`%s`;\n' "$t" "$t" "$SEED_DATABASE" "$t"
    done
    echo "COMMIT;"
    # Ids start where the seed's end, as after a reload.
    for t in $autoincrement; do
      printf 'ALTER TABLE `%s` AUTO_INCREMENT = 1;\n' "$t"
    done
  } >"$RESET_SQL.new"
  {
    echo 'DROP DATABASE IF EXISTS `@DB@`;'
    echo "$create"
    for t in $tables; do
      printf 'CREATE TABLE `%s` LIKE `%s`.`%s`;\nINSERT INTO `%s` SELECT * FROM `%s`.`%s`;\n' \
        "$t" "$SEED_DATABASE" "$t" "$t" "$SEED_DATABASE" "$t"
    done
  } >"$REBUILD_SQL.new"
  mv "$RESET_SQL.new" "$RESET_SQL"
  mv "$REBUILD_SQL.new" "$REBUILD_SQL"
}

check_sql_files() {
  [[ -f $SCHEMA ]] || die "$SCHEMA is missing"
  [[ -f $DEMO_DATA ]] || die "$DEMO_DATA is missing"
}

# --- server account and spot scripts -------------------------------------------------

prepare_account() {
  if ! id "$ACCOUNT" >/dev/null 2>&1; then
    useradd --create-home --home-dir "$ACCOUNT_HOME" --shell /bin/bash "$ACCOUNT"
  fi
  if [[ ! -d $ACCOUNT_HOME ]]; then
    mkdir -p "$ACCOUNT_HOME"
    chown "$ACCOUNT:" "$ACCOUNT_HOME"
  fi
  printf '%s:%s\n' "$ACCOUNT" "$PASSWORD" | chpasswd

  local script
  for script in "${SPOT_SCRIPTS[@]}"; do
    install -o "$ACCOUNT" -g "$ACCOUNT" -m 755 "$REPO/scripts/server/spot-script.py" \
      "$ACCOUNT_HOME/$script"
  done
  install -o "$ACCOUNT" -g "$ACCOUNT" -m 644 /dev/null "$SPOT_LOG"
}

# --- OpenSSH -------------------------------------------------------------------------

# Only encrypt-then-MAC MACs, AEAD or CTR ciphers, curve25519, sntrup761 or
# large-group key exchange and an ed25519 host key.
hardened_algorithms() {
  cat <<EOF
Ciphers chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr
MACs hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,umac-128-etm@openssh.com
KexAlgorithms sntrup761x25519-sha512@openssh.com,curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,diffie-hellman-group-exchange-sha256
HostKeyAlgorithms ssh-ed25519
EOF
}

write_sshd_config() {
  local path=$1 port=$2 pidfile=$3 password_auth=$4 hardened=${5:-no}
  {
    cat <<EOF
ListenAddress $ADDRESS:$port
HostKey $HOSTKEY
PidFile $pidfile
LogLevel VERBOSE
# Test programs log in at once, some holding a refused login for seconds.
MaxStartups 100:30:200
UsePAM yes
PasswordAuthentication $password_auth
KbdInteractiveAuthentication yes
PubkeyAuthentication no
HostbasedAuthentication no
AuthorizedKeysFile none
PermitRootLogin no
AllowUsers $ACCOUNT
AllowTcpForwarding yes
AllowAgentForwarding no
X11Forwarding no
PermitTunnel no
PrintMotd no
PrintLastLog no
UseDNS no
EOF
    if [[ $hardened == yes ]]; then hardened_algorithms; fi
  } | write_if_changed "$path" 600
}

start_sshd() {
  local config=$1 port=$2 pidfile=$3 log=$4 pid
  if pid=$(live_pid "$pidfile" "$config"); then
    if [[ $config -nt $pidfile || $HOSTKEY -nt $pidfile ]]; then
      stop_process "$pidfile" "$config"
    else
      return 0
    fi
  fi
  claim_port "$port" "sshd"
  /usr/sbin/sshd -t -f "$config" || die "sshd rejects $config"
  rm -f "$pidfile"
  # sshd binds its port before it detaches, and writes the pid file after.
  # shellcheck disable=SC2094 # both append: -E for the daemon, >> for its start-up errors
  /usr/sbin/sshd -f "$config" -E "$log" </dev/null >>"$log" 2>&1 9>&- ||
    die "sshd on port $port did not start; see $log"
  wait_for 10 test -s "$pidfile" || die "sshd on port $port wrote no pid file; see $log"
  wait_for 10 listening "$port" || die "sshd does not listen on port $port; see $log"
}

start_ssh() {
  mkdir -p /run/sshd
  chmod 755 /run/sshd
  if [[ ! -s $HOSTKEY || ! -s $HOSTKEY.pub ]]; then
    rm -f "$HOSTKEY" "$HOSTKEY.pub"
    ssh-keygen -q -t ed25519 -N '' -C velmora-event-server -f "$HOSTKEY"
  fi
  write_sshd_config "$SSHD_CNF" "$SSH_PORT" "$SSHD_PIDFILE" yes
  # Keyboard-interactive only: the program's second way of logging in.
  write_sshd_config "$SSHD_KBD_CNF" "$SSH_KBD_PORT" "$SSHD_KBD_PIDFILE" no
  # Both ways of logging in, with only the algorithms hardened servers keep.
  write_sshd_config "$SSHD_HARDENED_CNF" "$SSH_HARDENED_PORT" "$SSHD_HARDENED_PIDFILE" yes yes
  start_sshd "$SSHD_CNF" "$SSH_PORT" "$SSHD_PIDFILE" "$SSHD_LOG"
  start_sshd "$SSHD_KBD_CNF" "$SSH_KBD_PORT" "$SSHD_KBD_PIDFILE" "$SSHD_KBD_LOG"
  start_sshd "$SSHD_HARDENED_CNF" "$SSH_HARDENED_PORT" "$SSHD_HARDENED_PIDFILE" "$SSHD_HARDENED_LOG"
}

fingerprint() {
  ssh-keygen -lf "$HOSTKEY.pub" | awk '{print $2}'
}

# --- chat page ---------------------------------------------------------------------------

start_chat() {
  # Ours when its command line names our pid file; restarted when it runs
  # another copy of the service (another clone) or an older one.
  if live_pid "$CHAT_PIDFILE" "$CHAT_PIDFILE" >/dev/null; then
    if live_pid "$CHAT_PIDFILE" "$CHAT_SERVICE" >/dev/null && [[ ! $CHAT_SERVICE -nt $CHAT_PIDFILE ]]; then
      return 0
    fi
    stop_process "$CHAT_PIDFILE" "$CHAT_PIDFILE"
  fi
  claim_port "$CHAT_PORT" "the chat page"
  rm -f "$CHAT_PIDFILE"
  setsid /usr/bin/python3 "$CHAT_SERVICE" --address "$ADDRESS" --port "$CHAT_PORT" \
    --log "$CHAT_LOG" --pid-file "$CHAT_PIDFILE" </dev/null >>"$CHAT_SERVICE_LOG" 2>&1 9>&- &
  wait_for 10 test -s "$CHAT_PIDFILE" || die "the chat page did not start; see $CHAT_SERVICE_LOG"
}

# --- files for the program and the tests ---------------------------------------------------

write_env_file() {
  local fp=$1
  (
    umask 077
    cat >"$ENV_FILE" <<EOF
VELMORA_ADDRESS=$ADDRESS
VELMORA_SSH_PORT=$SSH_PORT
VELMORA_SSH_KBD_PORT=$SSH_KBD_PORT
VELMORA_SSH_HARDENED_PORT=$SSH_HARDENED_PORT
VELMORA_ACCOUNT=$ACCOUNT
VELMORA_PASSWORD=$PASSWORD
VELMORA_FINGERPRINT=$fp
VELMORA_DATABASE=$DATABASE
VELMORA_DB_PORT=$DB_PORT
VELMORA_STATEMENT_DB_PORT=$STATEMENT_DB_PORT
VELMORA_STATEMENT_DATABASE=$DATABASE
VELMORA_DB_SOCKET=$DB_SOCKET
VELMORA_RESET_SQL=$RESET_SQL
VELMORA_REBUILD_SQL=$REBUILD_SQL
VELMORA_SSHD_LOG=$SSHD_LOG
VELMORA_SSHD_KBD_LOG=$SSHD_KBD_LOG
VELMORA_SSHD_HARDENED_LOG=$SSHD_HARDENED_LOG
VELMORA_CHAT_LOG=$CHAT_LOG
VELMORA_SPOT_LOG=$SPOT_LOG
VELMORA_REPO=$REPO
EOF
  )
  chmod 600 "$ENV_FILE"
}

write_settings_file() {
  local fp=$1
  mkdir -p "$(dirname "$SETTINGS_FILE")"
  (
    umask 077
    cat >"$SETTINGS_FILE" <<EOF
[server]
address=$ADDRESS
ssh_port=$SSH_PORT
ssh_timeout=30
account=$ACCOUNT
password="$PASSWORD"
fingerprint="$fp"
database=$DATABASE
EOF
  )
  chmod 600 "$SETTINGS_FILE"
}

# --- commands ------------------------------------------------------------------------------

need_root() {
  ((EUID == 0)) || die "run as root (it manages a system account and daemons)"
}

lock_state() {
  mkdir -p "$STATE"
  exec 9>"$STATE/lock"
  flock 9
}

cmd_start() {
  need_root
  check_sql_files
  lock_state
  prepare_state
  read_password
  touch "$CHAT_LOG"
  chmod 600 "$CHAT_LOG"
  : >"$CHAT_LOG"

  # Fail before starting anything when a port is held by a stranger.
  db_running || claim_port "$DB_PORT" MariaDB
  live_pid "$SSHD_PIDFILE" "$SSHD_CNF" >/dev/null || claim_port "$SSH_PORT" sshd
  live_pid "$SSHD_KBD_PIDFILE" "$SSHD_KBD_CNF" >/dev/null || claim_port "$SSH_KBD_PORT" sshd
  live_pid "$SSHD_HARDENED_PIDFILE" "$SSHD_HARDENED_CNF" >/dev/null || claim_port "$SSH_HARDENED_PORT" sshd
  live_pid "$CHAT_PIDFILE" "$CHAT_PIDFILE" >/dev/null || claim_port "$CHAT_PORT" "the chat page"

  start_db
  db_load
  write_reset_sql
  prepare_account
  start_ssh
  start_chat

  local fp
  fp=$(fingerprint)
  write_env_file "$fp"
  write_settings_file "$fp"

  cat <<EOF
Event server running on $ADDRESS
  SSH            port $SSH_PORT (password), $SSH_KBD_PORT (keyboard-interactive only),
                 $SSH_HARDENED_PORT (hardened algorithms), account $ACCOUNT
  host key       $fp
  database       $DATABASE, port $DB_PORT (reach it through the SSH forward to 3307)
  chat page      http://$ADDRESS:$CHAT_PORT
  settings       $SETTINGS_FILE (XDG_CONFIG_HOME=$CONFIG_HOME)
  test values    $ENV_FILE (holds the account password)
Demo logins (callsign / password):
  ADMIN1 / ADMINPASS   administrator
  EA1AAA / CLAVE1      operator, José Núñez
  EA2BBB / CLAVE2      operator, María Peña
EOF
}

cmd_stop() {
  need_root
  lock_state
  stop_process "$CHAT_PIDFILE" "$CHAT_PIDFILE"
  stop_process "$SSHD_HARDENED_PIDFILE" "$SSHD_HARDENED_CNF"
  stop_process "$SSHD_KBD_PIDFILE" "$SSHD_KBD_CNF"
  stop_process "$SSHD_PIDFILE" "$SSHD_CNF"
  stop_db
  statement_db stop_db
  note "stopped"
}

status_line() {
  local name=$1 pidfile=$2 marker=$3 port=$4 pid
  if pid=$(live_pid "$pidfile" "$marker"); then
    printf '%-28s running, pid %s, %s:%s\n' "$name" "$pid" "$ADDRESS" "$port"
  else
    printf '%-28s stopped\n' "$name"
    return 1
  fi
}

cmd_status() {
  local all=0
  db_status_line MariaDB || all=1
  # Not part of start: told when it runs, never counted as missing.
  if statement_db db_running; then
    statement_db db_status_line "MariaDB (statement binlog)"
  else
    printf '%-28s not started (start-statement-server)\n' "MariaDB (statement binlog)"
  fi
  status_line sshd "$SSHD_PIDFILE" "$SSHD_CNF" "$SSH_PORT" || all=1
  status_line "sshd (keyboard-interactive)" "$SSHD_KBD_PIDFILE" "$SSHD_KBD_CNF" "$SSH_KBD_PORT" || all=1
  status_line "sshd (hardened)" "$SSHD_HARDENED_PIDFILE" "$SSHD_HARDENED_CNF" "$SSH_HARDENED_PORT" || all=1
  status_line "chat page" "$CHAT_PIDFILE" "$CHAT_PIDFILE" "$CHAT_PORT" || all=1
  return "$all"
}

cmd_reset_db() {
  need_root
  check_sql_files
  lock_state
  db_running || die "MariaDB is not running; run: $0 start"
  read_password
  db_load
  write_reset_sql
  if statement_db db_running; then statement_db statement_db_load; fi
  note "event database $DATABASE reloaded"
}

cmd_start_statement_server() {
  need_root
  check_sql_files
  lock_state
  [[ -s $PASSWORD_FILE ]] || die "the event server was never started; run: $0 start"
  read_password
  statement_db db_running || claim_port "$STATEMENT_DB_PORT" MariaDB
  statement_db start_db
  statement_db statement_db_load
  note "statement-format MariaDB running on $ADDRESS:$STATEMENT_DB_PORT"
}

case ${1:-} in
  start) cmd_start ;;
  stop) cmd_stop ;;
  status) cmd_status ;;
  reset-db) cmd_reset_db ;;
  start-statement-server) cmd_start_statement_server ;;
  *)
    echo "usage: $0 start|stop|status|reset-db|start-statement-server" >&2
    exit 2
    ;;
esac
