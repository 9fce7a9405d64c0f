# Installing the Debian packages a script needs. Sourced by the scripts,
# never run.

# Whether the Debian package PKG is installed (not merely known, or removed
# with its configuration kept).
installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) || return 1
  [[ $status == ii* ]]
}

# Installs those of the packages PKG... that are not installed, through
# apt-get when run as root, and says on the error stream what it could not
# do. Sets the array missing to the packages that are still not installed.
install_missing() {
  local need=() have=() pkg policy
  for pkg in "$@"; do
    installed "$pkg" || need+=("$pkg")
  done
  missing=()
  [ ${#need[@]} -gt 0 ] || return 0
  echo "installing: ${need[*]}"
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    # Only what this Debian has, so that one missing package does not stop
    # the others. The policy is read whole before it is searched: a search
    # that stops at its first match would end the listing with SIGPIPE.
    for pkg in "${need[@]}"; do
      policy=$(apt-cache policy "$pkg" 2>/dev/null) || policy=
      if grep -q 'Candidate: [^(]' <<<"$policy"; then
        have+=("$pkg")
      else
        echo "not in this Debian: $pkg" >&2
      fi
    done
    if [ ${#have[@]} -gt 0 ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${have[@]}" >/dev/null ||
        echo "apt-get could not install ${have[*]}" >&2
    fi
  else
    echo "not root: cannot install ${need[*]}" >&2
  fi
  for pkg in "${need[@]}"; do
    installed "$pkg" || missing+=("$pkg")
  done
}
