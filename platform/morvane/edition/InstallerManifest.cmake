# Writes the JSON manifest of a served installer: cmake -DFILE=... -DAPPID=... -DVERSION=...
#   -DURLPATH=... -DOUT=... -P InstallerManifest.cmake
file(MD5 ${FILE} md5)
file(SIZE ${FILE} size)
get_filename_component(name ${FILE} NAME)
file(WRITE ${OUT}.tmp "{\n  \"appid\": \"${APPID}\",\n  \"version\": \"${VERSION}\",\n  \"file\": \"${name}\",\n  \"path\": \"${URLPATH}\",\n  \"md5\": \"${md5}\",\n  \"size\": ${size}\n}\n")
file(RENAME ${OUT}.tmp ${OUT})
