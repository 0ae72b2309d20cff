#!/usr/bin/env bash
# Builds the Qt for Windows that the tool needs from Debian's own source packages, with the mingw-w64
# posix compiler and Debian's host Qt tools, into a cache folder named after the recipe. A folder that is
# already complete is reused. Prints the Qt prefix on its last line of standard output.
# Usage: scripts/lib/build-qt-windows.sh [--print-prefix]   (--print-prefix: only name the folder, build nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${TAVREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrel-check}
qt_version=6.4.2
toolchain=$root/cmake/toolchains/mingw-w64-x86_64-shared.cmake
jobs=${TAVREL_JOBS:-$(nproc)}

# Only the modules and features the window uses: no OpenGL (so no dynamic GL switch either), no tablet
# input (Debian's tarball lacks the Wintab header), no D-Bus, SQL, XML, printing dialogs, TLS or HTTP, no
# image formats but the built-in PNG, GDI and DirectWrite fonts without FreeType and HarfBuzz, no tests
# or examples. The trend chart is drawn by the tool itself, so qtbase is the only module.
common_flags=(
    -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
)
qtbase_flags=(
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_tabletevent=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_direct2d=OFF -DFEATURE_accessibility=OFF -DFEATURE_sessionmanager=OFF
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_ssl=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF -DFEATURE_http=OFF
    -DFEATURE_dnslookup=OFF -DFEATURE_udpsocket=OFF -DFEATURE_networkdiskcache=OFF -DFEATURE_sspi=OFF
    -DFEATURE_networklistmanager=OFF
    -DFEATURE_freetype=OFF -DFEATURE_harfbuzz=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF
    -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
)
# Debian 12's source package of that Qt.
debian_version=6.4.2+dfsg-10

recipe_hash() {
    { echo "$debian_version ${common_flags[*]} ${qtbase_flags[*]}"
      cat "$toolchain" "$root/cmake/toolchains/mingw-w64-x86_64.cmake"; } | sha256sum | cut -c1-12
}
prefix=$cache/qt-$qt_version-mingw-w64-$(recipe_hash)
if [ "${1:-}" = --print-prefix ]; then
    echo "$prefix"
    exit 0
fi
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work=$cache/qt-build-$(basename "$prefix" | sed 's/^qt-//')
mkdir -p "$cache/src" "$work"

# The orig tarball of a Debian source package, fetched once into the cache.
orig_tarball() {
    local package=$1 version=$2
    local file=$cache/src/${package}_${version%-*}.orig.tar.xz
    if [ ! -f "$file" ]; then
        (cd "$cache/src" && apt-get source --download-only "$package=$version" >&2)
    fi
    echo "$file"
}

# Unpacks, configures, builds and installs one Qt module into the prefix.
build_module() {
    local package=$1 version=$2 module=$3
    shift 3
    local tarball source=$work/$module
    tarball=$(orig_tarball "$package" "$version")
    if [ ! -d "$source" ]; then
        mkdir -p "$source.unpack"
        tar -xJf "$tarball" -C "$source.unpack" --strip-components=1
        mv "$source.unpack" "$source"
    fi
    # Qt 6.4's DirectWrite font database needs Direct2D, yet the Windows plugin takes it whenever DirectWrite 3
    # is there: without Direct2D it would not link. The plugin then keeps the GDI font database, its default.
    [ "$module" = qtbase ] && sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
        "$source/src/plugins/platforms/windows/qwindowsintegration.cpp"
    echo "--- $module: configure" >&2
    cmake -S "$source" -B "$work/build-$module" "${common_flags[@]}" "$@" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" >&2
    echo "--- $module: build" >&2
    cmake --build "$work/build-$module" -j "$jobs" >&2
    cmake --install "$work/build-$module" >&2
}

build_module qt6-base "$debian_version" qtbase "${qtbase_flags[@]}"
touch "$prefix/.complete"
echo "$prefix"
