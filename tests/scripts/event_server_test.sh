#!/usr/bin/env bash
# The event server script's reset-db, on the running event server: rows
# changed in the event database and in the tests' seed of it come back, and a
# reset that cannot reach its server fails and says why.
#   event_server_test.sh path/to/event-server.sh
set -uo pipefail
script=$1
# shellcheck disable=SC1090 # the running server's own values, KEY=VALUE lines
source "${VELMORA_SERVER_ENV:?the tests read the event server values from server.env}"

passed=0
failed=0
check() {
  local what=$1 want=$2 got=$3
  if [[ $got == "$want" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what: wanted '$want', got '$got'" >&2
  fi
}

sql() {
  mariadb --socket="$VELMORA_DB_SOCKET" --user=root --batch --skip-column-names \
    --execute="$1" "${2:-$VELMORA_DATABASE}"
}

# A row changed, one removed and one added, in the event database and its seed.
state_of() {
  sql "SELECT Titulo FROM Preferencias; SELECT GROUP_CONCAT(Indicativo ORDER BY Indicativo) FROM Usuarios;" "$1"
}
event_before=$(state_of "$VELMORA_DATABASE")
seed_before=$(state_of "${VELMORA_DATABASE}_seed")
for db in "$VELMORA_DATABASE" "${VELMORA_DATABASE}_seed"; do
  sql "UPDATE Preferencias SET Titulo = 'Cambiado a mano';
       DELETE FROM Usuarios WHERE Indicativo = 'EA1AAA';
       INSERT INTO Usuarios (Indicativo, Clave, Nombre, Admin) VALUES ('EA9ZZZ', 'X', 'Otro', 0);" "$db"
done
check "the change took" "Cambiado a mano" "$(sql 'SELECT Titulo FROM Preferencias')"

output=$(bash "$script" reset-db 2>&1)
check "reset-db's status (it said: $output)" 0 $?
check "the event database's rows" "$event_before" "$(state_of "$VELMORA_DATABASE")"
check "the seed's rows" "$seed_before" "$(state_of "${VELMORA_DATABASE}_seed")"
check "the tests' reset file" yes "$([[ -s $VELMORA_RESET_SQL ]] && echo yes || echo no)"

# A state folder whose server does not run: an error that says so.
elsewhere=$(mktemp -d)
output=$(VELMORA_SERVER_DIR=$elsewhere bash "$script" reset-db 2>&1)
status=$?
rm -rf "$elsewhere"
check "reset-db's status with no server" 1 "$status"
check "what it says with no server" yes "$([[ $output == *"MariaDB is not running"* ]] && echo yes || echo "no: $output")"

echo "$passed passed, $failed failed"
((failed == 0))
