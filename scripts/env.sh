# Sourced by the other scripts: where things are, and the environment builds and tests run in.
TARQO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TARQO_BUILD_DIR=${TARQO_BUILD_DIR:-$TARQO_ROOT/build}
export CCACHE_BASEDIR=$TARQO_ROOT
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-25G}

tarqo_python() {
  local root=${PYENV_ROOT:-$HOME/.pyenv} p
  for p in "$root"/versions/3.12.*/bin/python3.12; do
    [ -x "$p" ] && { echo "$p"; return 0; }
  done
  echo "tarqo: CPython 3.12 not found under $root/versions" >&2
  return 1
}
TARQO_PYTHON=$(tarqo_python)
export PYTHONPATH=$TARQO_BUILD_DIR/python:$TARQO_BUILD_DIR/pydeps${PYTHONPATH:+:$PYTHONPATH}
export PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION=python

# Configures (extra arguments go to cmake) and builds TARQO_BUILD_TARGETS, or everything.
tarqo_build() {
  cmake -S "$TARQO_ROOT" -B "$TARQO_BUILD_DIR" -G Ninja -DPython3_EXECUTABLE="$TARQO_PYTHON" "$@" >/dev/null
  local targets=()
  [ -n "${TARQO_BUILD_TARGETS:-}" ] && read -ra targets <<<"$TARQO_BUILD_TARGETS"
  cmake --build "$TARQO_BUILD_DIR" -j "${TARQO_JOBS:-$(nproc)}" ${targets[@]+--target "${targets[@]}"}
}
