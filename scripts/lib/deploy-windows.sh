#!/usr/bin/env bash
# Puts beside a program (tavrel-check.exe) what windeployqt would, plus the fonts the windows are drawn with: the Qt
# DLLs the program imports, the Windows platform plugin, the style plugin, any image-format plugins, the
# MinGW runtime DLLs, DejaVu Sans and Liberation Mono.
# Usage: scripts/lib/deploy-windows.sh EXE QT_PREFIX OUT_DIR
set -euo pipefail
exe=$1 qt=$2 out=$3
mingw_gcc=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
mingw_lib=/usr/x86_64-w64-mingw32/lib

rm -rf "$out"
mkdir -p "$out/platforms" "$out/styles" "$out/fonts"
# Without its debugging information: the build keeps it, the users' PCs need none.
program=$out/$(basename "$exe")
x86_64-w64-mingw32-strip -o "$program" "$exe"

# The DLLs a module imports, by name, as its import table lists them.
imports() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'
}

# Copies a DLL found in one of the folders, then whatever it imports in turn; system DLLs are not found
# there and stay out.
deploy_dll() {
    local name=$1 folder
    [ -f "$out/$name" ] && return 0
    for folder in "$qt/bin" "$mingw_gcc" "$mingw_lib"; do
        if [ -f "$folder/$name" ]; then
            cp "$folder/$name" "$out/"
            deploy_imports "$out/$name"
            return 0
        fi
    done
}
deploy_imports() {
    local name
    for name in $(imports "$1"); do
        deploy_dll "$name"
    done
}

cp "$qt/plugins/platforms/qwindows.dll" "$out/platforms/"
cp "$qt/plugins/styles/"*.dll "$out/styles/"
if compgen -G "$qt/plugins/imageformats/*.dll" >/dev/null; then
    mkdir -p "$out/imageformats"
    cp "$qt/plugins/imageformats/"*.dll "$out/imageformats/"
fi
for module in "$program" "$out"/platforms/*.dll "$out"/styles/*.dll "$out"/imageformats/*.dll; do
    [ -f "$module" ] && deploy_imports "$module"
done

# The DLLs lose their debugging information too (libstdc++ alone carries some 20 MB of it).
find "$out" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
   /usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf \
   /usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf "$out/fonts/"
# Their licences travel with them.
cp /usr/share/doc/fonts-dejavu-core/copyright "$out/fonts/DejaVu-copyright.txt"
cp /usr/share/doc/fonts-liberation/copyright "$out/fonts/Liberation-copyright.txt"
