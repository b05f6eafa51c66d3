#!/usr/bin/env bash
# Checks the Xtra's import and export tables: check-xtra.sh OBJDUMP XTRA.
# It may import only DLLs that Windows itself carries (no compiler runtime
# such as libgcc, libstdc++ or libwinpthread), and it exports exactly the
# five entry points, by their undecorated names.
set -euo pipefail
objdump=$1 xtra=$2
table=$("$objdump" -p "$xtra")
fail() { echo "FAIL: $*"; exit 1; }
imports=$(echo "$table" | sed -n 's/^\s*DLL Name: //p' | tr A-Z a-z | sort -u)
[ -n "$imports" ] || fail "no import table"
for dll in $imports; do
  case "$dll" in
    kernel32.dll|user32.dll|msvcrt.dll|advapi32.dll) ;;
    *) fail "imports $dll, which Windows does not carry" ;;
  esac
done
exports=$(echo "$table" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort -u)
expected=$(printf '%s\n' DllCanUnloadNow DllGetClassForm DllGetClassInfo DllGetClassObject DllGetInterface)
[ "$exports" = "$expected" ] || fail "exports are: $(echo $exports)"
echo "imports: $(echo $imports); exports: $(echo $exports)"
