# Sourced by the install scripts. install_missing PKG...: installs the given
# Debian packages with apt-get when run as root; otherwise names them and
# stops the script. Nothing to do for an empty list.
install_missing() {
  [ $# -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: $*; install them (for example: sudo apt-get install $*) and run again" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "$@"
}
