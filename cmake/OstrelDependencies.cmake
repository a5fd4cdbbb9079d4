# What the libraries need. An installed copy runs this too (OstrelConfig.cmake),
# so that the libraries' own dependencies are there for an app that links them.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(NLROUTE REQUIRED IMPORTED_TARGET libnl-route-3.0)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# The desktop host: built wherever GTK 4 and WebKitGTK 6 are installed
# (scripts/setup.sh installs them).
pkg_check_modules(GTK4 IMPORTED_TARGET gtk4)
pkg_check_modules(WEBKITGTK IMPORTED_TARGET webkitgtk-6.0)
