#!/usr/bin/env bash
# The Debian package holds the programs, their engine in its private folder on the programs'
# run path, and the desktop files; nothing of the tests or fakedrive. Usage: BUILD_DIR
set -u
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! log=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" 2>&1); then echo "cpack failed: $log"; exit 1; fi
deb=$(ls "$out"/tarrow_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "no package made: $log"; exit 1; }
files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's#^\./#/#')
status=0
for want in /usr/bin/tarrow /usr/bin/tarrow-cli /usr/bin/tarrow-signin /usr/lib/tarrow/libxldl.so \
            /usr/share/applications/io.github.tarrow_client.tarrow.desktop \
            /usr/share/metainfo/io.github.tarrow_client.tarrow.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/tarrow.svg /usr/share/icons/hicolor/48x48/apps/tarrow.png \
            /usr/share/man/man1/tarrow.1.gz /usr/share/man/man1/tarrow-cli.1.gz \
            /usr/share/bash-completion/completions/tarrow-cli /usr/share/locale/zh_CN/LC_MESSAGES/tarrow-cli.mo; do
  grep -qx "$want" <<<"$files" || { echo "missing from the package: $want"; status=1; }
done
if grep -E 'fakedrive|_tests$|tarrow_demo|/usr/bin/.*\.so|engine_driver|\.a$' <<<"$files"; then
  echo "development files in the package (above)"; status=1
fi
depends=$(dpkg-deb -f "$deb" Depends)
for want in libqt6widgets6 libcurl4 libaria2-0 libqt6webenginecore6-bin qt6-translations-l10n ca-certificates; do
  grep -q "$want" <<<"$depends" || { echo "Depends lacks $want: $depends"; status=1; }
done
dpkg-deb -x "$deb" "$out/root"
for program in "$out"/root/usr/bin/*; do
  readelf -d "$program" | grep -q 'R.*PATH.*\$ORIGIN/../lib/tarrow' || { echo "$program has no run path to its engine"; status=1; }
done
[ $status -eq 0 ] && echo "ok: $(wc -l <<<"$files") entries; Depends: $depends"
exit $status
