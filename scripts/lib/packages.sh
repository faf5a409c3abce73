# Installs the Debian packages a command needs, once, when they are missing.
# As root it runs apt-get; otherwise it prints the one line to run and fails.

build_packages="cmake g++ make pkg-config libgtest-dev libgmock-dev liblz4-dev qt6-base-dev fonts-dejavu-core clang libclang-rt-14-dev util-linux socat ser2net"
bench_packages="lrzsz ckermit"
# Making the Debian package and checking it and its desktop files.
package_packages="dpkg-dev file desktop-file-utils appstream groff-base lintian systemd man-db"

need_packages() {
    local want="" missing="" p
    for set in "$@"; do
        case $set in
            build) want="$want $build_packages" ;;
            bench) want="$want $build_packages $bench_packages" ;;
            package) want="$want $package_packages" ;;
            *) want="$want $set" ;;
        esac
    done
    for p in $want; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Run:"
        echo "sudo apt-get install -y$missing"
        exit 1
    fi
    echo "Installing:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
}
