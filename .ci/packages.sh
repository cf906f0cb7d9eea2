# Debian packages Kestrin needs, installed only where missing.
install_packages() {
  local want=(cmake make g++ pkg-config)
  for group in "$@"; do
    case "$group" in
      build) want+=(libsdl2-dev libxmp-dev libpng-dev zlib1g-dev) ;;
      run) want+=(xvfb xauth) ;;
      test) want+=(libgtest-dev libgmock-dev libbenchmark-dev libstb-dev clang libclang-rt-14-dev xdotool x11-utils imagemagick ffmpeg graphviz
                    g++-mingw-w64-x86-64 wine wine64)
            # The tools' tests run make-single-file.mjs under Node.js.
            command -v node >/dev/null || want+=(nodejs) ;;
      # Node.js and npm only where there are none: a machine with another
      # build of Node.js (which brings its own npm) refuses Debian's npm.
      web) want+=(emscripten node-acorn chromium)
           command -v node >/dev/null || want+=(nodejs)
           command -v npm >/dev/null || want+=(npm) ;;
    esac
  done
  local missing=()
  for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}
