# barwin with the line-card FPGAs of its three kinds; the races remove a
# function and unbind one.
races="remove-lc unbind-rc"
fixtures() {
	ins simboard && newdev "rc barwin-remote" && newdev "lc barwin-local" &&
	newdev "vm barwin-velmo"
}
drivers() { ins barwin; }
remove() { case $1 in remove-lc) deldev lc ;; unbind-rc) unbind rc ;; esac; }
restore() { case $1 in remove-lc) newdev "lc barwin-local" ;; unbind-rc) bind rc fpgaiomem ;; esac; }
teardown() { unload barwin; deldev rc lc vm; unload simboard; }
