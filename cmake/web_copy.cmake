# Run by cmake/web.cmake for each script that the page takes from its packages: copies FROM to
# TO without the comment that names a source map, a file that the page does not ship.
#   cmake -DFROM=... -DTO=... -P web_copy.cmake
file(READ "${FROM}" Text)
string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" Text "${Text}")
file(WRITE "${TO}" "${Text}")
