# Sourced by the CI scripts: install_missing installs the Debian packages it is given, if any.
install_missing() {
  [ $# -gt 0 ] || return 0
  echo "installing: $*"
  # Another install under way on the machine holds the lock: wait for it rather than fail.
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "$@"
}
