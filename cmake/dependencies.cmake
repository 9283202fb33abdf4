# The libraries the program builds on, found once here for the main build and for the fuzz build
# (tests/fuzz), which compiles the same sources with clang.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
find_package(SQLiteCpp REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmpxx gmp)
pkg_check_modules(MPFR REQUIRED IMPORTED_TARGET mpfr)
# A shop with several tills keeps its database on a PostgreSQL server, reached through libpq.
pkg_check_modules(PQ REQUIRED IMPORTED_TARGET libpq)
