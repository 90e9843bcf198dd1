# Sourced by the CI scripts: install_missing installs the Debian packages it is given, if any.
install_missing() {
  [ $# -gt 0 ] || return 0
  echo "installing: $*"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
}
